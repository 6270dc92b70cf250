// The game window: layout, maximise and restore, drag and double-click,
// the return to the login window, the tray, the settings menu, the
// autostart entry and the cache cleaning.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/module/global_module.h"
#include "forms/autorun.h"
#include "forms/form_game.h"
#include "forms/form_login.h"
#include "forms_env.h"
#include "platform/window_system.h"

namespace formstest {
namespace {

using platform::Rect;
namespace fs = std::filesystem;

// The host is the deployment's Web host. The query values matter later: wd_username=abc and
// wd_server=7 come back as uid=abc and sid=7 in the top-up address.
constexpr wchar_t kGameUrl[] =
    L"http://localhost:1/kdrs/wd/game.html?wd_username=abc&wd_entergame=1&wd_server=7";

// Each test starts with an open game window, reached as a player would reach it: the login page
// navigates to the game address and the module answers by creating the window. The tests then call
// the window's mouse handlers or the fake page's events directly, and use Pump wherever the effect
// is queued rather than immediate.
class GameTest : public SceneTest {
 protected:
  // The base scene must exist first, as everything below goes through App() and Hw(). Records are
  // cleared after it, so the counts in the tests leave out whatever starting the module produced.
  void SetUp() override {
    SceneTest::SetUp();
    Hw().ClearRecords();
    ClearBrowserStarts();
    // The scene does not reset this clock, so it runs on from test to test.
    PassTime(std::chrono::minutes(1));
    PageOf(App().Login().m_view).events.OnBeforeNavigate(kGameUrl, std::string(), false);
    Pump();
    // A fatal failure here makes GoogleTest skip the test body, which would otherwise dereference
    // a null Game(). TearDown still runs, hence its own null check.
    ASSERT_NE(App().Game(), nullptr);
  }
  void TearDown() override {
    // A test may already have closed the window, so it is destroyed only if it is still there.
    // This has to come before the base TearDown, which drops the module and the window system that
    // Pump needs.
    if (CFormGame* game = App().Game()) platform::Windows().DestroyWindow(game->GetHwnd());
    Pump();
    std::error_code ec;
    // The entry is a file and would outlive the scene; the settings test requires that none exists
    // when it starts. The error code overload keeps a failed removal from throwing.
    fs::remove(forms::AutoRunEntryPath(), ec);
    SceneTest::TearDown();
  }

  // Valid only while the window is open. Tests that close it keep a copy of the handle beforehand
  // and ask App().Game() afterwards.
  static CFormGame& Game() { return *App().Game(); }
  static platform::WindowHandle Hwnd() { return Game().GetHwnd(); }
  // Gives client coordinates, rounded down by the integer division: the restored close button
  // {1222, 1, 1250, 28} yields (1236, 14).
  static platform::Point Centre(const skin::CKXBaseControl& control) {
    const Rect r = control.GetBounds();
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  // Calls the handlers directly, without the message queue. The result is that of the release
  // alone; the press's result is dropped.
  static bool Click(skin::CKXBaseControl& control) {
    Game().OnLButtonDown(0, Centre(control));
    return Game().OnLButtonUp(0, Centre(control));
  }
};

TEST_F(GameTest, OpensFillingTheWorkAreaWithLoginAndBackdropHidden) {
  auto& windows = platform::Windows();
  EXPECT_EQ(windows.GetWindowRect(Hwnd()), (Rect{0, 0, 1920, 1040}));
  EXPECT_TRUE(Game().m_bMaximized);
  EXPECT_FALSE(windows.IsVisible(App().Login().GetHwnd()));
  EXPECT_FALSE(windows.IsVisible(App().Backdrop().GetHwnd()));
  EXPECT_EQ(Game().m_btnClose.GetBounds(), (Rect{1892, 1, 1920, 28}));
  // The view is a window of its own, so its rectangle is in screen coordinates, while controls
  // report client ones. Here both agree because the window sits at the origin.
  EXPECT_EQ(windows.GetWindowRect(Game().m_view.m_hWnd), (Rect{0, 27, 1920, 1040}));
}

TEST_F(GameTest, RestoredLayoutForTheFormWidth) {
  ASSERT_TRUE(Game().Restore());
  auto& windows = platform::Windows();
  // Centred in the work area: (1920 - 1250) / 2 = 335 and (1040 - 700) / 2 = 170.
  EXPECT_EQ(windows.GetWindowRect(Hwnd()), (Rect{335, 170, 335 + 1250, 170 + 700}));
  struct Row {
    const char* name;
    const skin::CKXBaseControl* control;
    Rect bounds;
  };
  CFormGame& g = Game();
  const Row rows[] = {
      {"title bar", &g.m_imgTitleBar, {0, 0, 1250, 27}},
      {"close", &g.m_btnClose, {1222, 1, 1250, 28}},
      {"maximise", &g.m_btnMaxRestore, {1195, 1, 1222, 28}},
      {"minimise", &g.m_btnMinimize, {1167, 1, 1195, 28}},
      {"tray", &g.m_btnTray, {1140, 1, 1167, 28}},
      {"settings", &g.m_btnSettings, {1082, 5, 1120, 23}},
      {"service", &g.m_btnCustomerService, {1039, 5, 1077, 23}},
      {"forum", &g.m_btnForum, {996, 5, 1034, 23}},
      {"official", &g.m_btnOfficialSite, {953, 5, 991, 23}},
      {"top-up", &g.m_btnTopUp, {910, 5, 948, 23}},
      {"icon", &g.m_imgIcon, {5, 2, 29, 24}},
  };
  for (const Row& row : rows) EXPECT_EQ(row.control->GetBounds(), row.bounds) << row.name;
  // The caption starts 10 pixels right of the icon; as a label sized to its
  // text, it ends where its text ends, at most 300 pixels on.
  const Rect caption = g.m_lblCaption.GetBounds();
  EXPECT_EQ(caption.left, 39);
  EXPECT_EQ(caption.top, 5);
  EXPECT_EQ(caption.bottom, 25);
  EXPECT_LE(caption.right, 339);
  // In screen coordinates: the top is 170 + 27 for the title bar, the bottom 170 + 700.
  EXPECT_EQ(windows.GetWindowRect(g.m_view.m_hWnd), (Rect{335, 197, 335 + 1250, 870}));
}

TEST_F(GameTest, ToggleButtonAndDoubleClickSwitchSizeAndDragOnlyWhenRestored) {
  CFormGame& g = Game();
  EXPECT_TRUE(Click(g.m_btnMaxRestore));
  EXPECT_FALSE(g.m_bMaximized);
  EXPECT_TRUE(g.m_btnMaxRestore.m_bChecked);
  EXPECT_EQ(platform::Windows().GetWindowRect(Hwnd()).Width(), 1250);

  // Restored: a press on the caption starts the move loop.
  g.OnLButtonDown(0, Centre(g.m_lblCaption));
  ASSERT_EQ(Hw().LoopCalls().size(), 1u);
  EXPECT_EQ(Hw().LoopCalls()[0].command, 0xF011u);

  EXPECT_TRUE(g.OnLButtonDblClk(0, Centre(g.m_lblCaption)));
  EXPECT_TRUE(g.m_bMaximized);
  EXPECT_EQ(platform::Windows().GetWindowRect(Hwnd()), (Rect{0, 0, 1920, 1040}));
  // The button's picture lags behind a double-click toggle.
  EXPECT_TRUE(g.m_btnMaxRestore.m_bChecked);
  // Filling the work area: no drag.
  EXPECT_TRUE(g.OnLButtonDown(0, Centre(g.m_imgTitleBar)));
  EXPECT_EQ(Hw().LoopCalls().size(), 1u);
  // This point is below the 27 pixel title bar, so the double-click is not taken and the size
  // stays.
  EXPECT_FALSE(g.OnLButtonDblClk(0, {600, 400}));

  EXPECT_TRUE(Click(g.m_btnMaxRestore));
  // The flag was already set while the window was maximised, so after this click it matches the
  // restored window again.
  EXPECT_TRUE(g.m_btnMaxRestore.m_bChecked);
  EXPECT_FALSE(g.m_bMaximized);
}

TEST_F(GameTest, ReturnLoginAddressClosesAfterTheCallbackAndBringsLoginBack) {
  FakePage& page = PageOf(Game().m_view);
  const platform::WindowHandle hwnd = Hwnd();
  // The login page has navigated before, so only the difference counts.
  const std::size_t loginNavigations = PageOf(App().Login().m_view).navigations.size();
  // Only the key itself with the value 1 is the marker.
  for (const wchar_t* url :
       {L"http://localhost:1/kdrs/wd/game.html?x=1", L"http://localhost:1/a?wd_returnlogin=10",
        L"http://localhost:1/a?x=wd_returnlogin=1", L"http://localhost:1/a#wd_returnlogin=1",
        L"http://localhost:1/wd_returnlogin=1"}) {
    // The addresses put the marker in the wrong place or form: absent, a value that merely begins
    // with 1, inside another parameter's value, in the fragment, and in the path. Closing is
    // deferred, so without a Pump after each one a wrong match would go unnoticed.
    EXPECT_FALSE(page.events.OnBeforeNavigate(url, std::string(), false));
    Pump();
    // Narrowing character by character is exact here because the addresses are plain ASCII.
    ASSERT_TRUE(platform::Windows().IsWindow(hwnd)) << std::string(url, url + wcslen(url));
  }
  EXPECT_FALSE(page.events.OnBeforeNavigate(L"http://localhost:1/back?wd_returnlogin=1",
                                            std::string(), false));
  // The page's own event has only just returned, and the window must outlive it; the close waits
  // for the Pump.
  EXPECT_TRUE(platform::Windows().IsWindow(hwnd));
  Pump();
  EXPECT_FALSE(platform::Windows().IsWindow(hwnd));
  EXPECT_EQ(App().Game(), nullptr);
  CFormLogin& login = App().Login();
  EXPECT_TRUE(login.m_bReturned);
  EXPECT_TRUE(platform::Windows().IsVisible(login.GetHwnd()));
  EXPECT_TRUE(platform::Windows().IsVisible(App().Backdrop().GetHwnd()));
  EXPECT_EQ(platform::Windows().GetForegroundWindow(), login.GetHwnd());
  const auto& navigations = PageOf(login.m_view).navigations;
  ASSERT_EQ(navigations.size(), loginNavigations + 1);
  EXPECT_EQ(navigations.back().url, App().GetLoginUrl());
}

TEST_F(GameTest, TitleBlockedPagesAndLinkButtons) {
  CFormGame& g = Game();
  FakePage& page = PageOf(g.m_view);
  page.events.OnTitleChanged(L"奥洛塔恩谷 第7服");
  EXPECT_EQ(g.m_lblCaption.GetText(), L"奥洛塔恩谷 第7服");
  // True means the page's navigation is stopped. With the player's click the address goes to the
  // outside browser instead.
  EXPECT_TRUE(page.events.OnBeforeNavigate(L"http://localhost:1/download/setup.exe", "", true));
  // Without the player's click a download address opens nothing.
  EXPECT_TRUE(page.events.OnBeforeNavigate(L"http://localhost:1/download/other.exe", "", false));
  EXPECT_TRUE(Click(g.m_btnTopUp));
  EXPECT_FALSE(Click(g.m_imgIcon));
  const std::vector<std::string> expected = {
      "http://localhost:1/download/setup.exe",
      "http://localhost:1/pay.html?gid=1049&sid=7&uid=abc&wd_entergame=1&wd_server=7",
  };
  // Asking for one start more than expected makes BrowserStarts wait its full two seconds, so an
  // unwanted third start would show up too.
  EXPECT_THAT(BrowserStarts(expected.size() + 1), ::testing::UnorderedElementsAreArray(expected));
}

TEST_F(GameTest, TrayHidesAndAClickRestoresAndRemovesTheIcon) {
  auto& windows = platform::Windows();
  // The second round shows that the icon can be added again after it was removed.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_TRUE(Click(Game().m_btnTray));
    EXPECT_FALSE(windows.IsVisible(Hwnd()));
    const auto icons = Hw().TrayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].tip, L"Quenmoor");
    EXPECT_EQ(icons[0].iconResource, 151);
    ASSERT_TRUE(Hw().ClickTrayIcon(Hwnd(), CFormGame::kTrayIconId, platform::WM_LBUTTONUP));
    Pump();
    EXPECT_TRUE(windows.IsVisible(Hwnd()));
    EXPECT_TRUE(Hw().TrayIcons().empty());
  }
}

// With no tray to hold an icon, a hidden window would have no way back, so the button minimises
// it.
TEST_F(GameTest, WithoutATrayTheButtonMinimises) {
  Hw().SetTrayAvailable(false);
  EXPECT_TRUE(Click(Game().m_btnTray));
  EXPECT_TRUE(platform::Windows().IsIconic(Hwnd()));
  EXPECT_FALSE(Game().m_bTrayIcon);
}

TEST_F(GameTest, ClosingWhileInTheTrayRemovesTheIcon) {
  Click(Game().m_btnTray);
  ASSERT_EQ(Hw().TrayIcons().size(), 1u);
  PageOf(Game().m_view).events.OnBeforeNavigate(L"http://localhost:1/?wd_returnlogin=1", "", false);
  Pump();
  EXPECT_EQ(App().Game(), nullptr);
  EXPECT_TRUE(Hw().TrayIcons().empty());
}

TEST_F(GameTest, TrayMenuExitAsksAndYesCloses) {
  Click(Game().m_btnTray);
  const platform::WindowHandle hwnd = Hwnd();
  // Both answers are scripted before the click, since the menu and the question come up during
  // Pump. The first pass answers No and must leave window and icon alone.
  Hw().ScriptMenuAnswer(CFormGame::kCmdTrayExit);
  Hw().ScriptMessageBoxAnswer(platform::IDNO);
  Hw().ClickTrayIcon(hwnd, CFormGame::kTrayIconId, platform::WM_RBUTTONUP);
  Pump();
  ASSERT_EQ(Hw().MenuCalls().size(), 1u);
  const std::vector<platform::MenuItem> items = Hw().MenuCalls()[0].items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].id, CFormGame::kCmdTrayOpen);
  EXPECT_EQ(items[0].text, L"打开");
  EXPECT_EQ(items[1].text, L"退出");
  EXPECT_TRUE(platform::Windows().IsWindow(hwnd));
  EXPECT_EQ(Hw().TrayIcons().size(), 1u);

  Hw().ScriptMenuAnswer(CFormGame::kCmdTrayExit);
  Hw().ScriptMessageBoxAnswer(platform::IDYES);
  Hw().ClickTrayIcon(hwnd, CFormGame::kTrayIconId, platform::WM_RBUTTONUP);
  Pump();
  const auto boxes = Hw().MessageBoxCalls();
  // The records add up over both passes, so index 1 is the second question.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, L"此操作将退出游戏，是否继续？");
  EXPECT_FALSE(platform::Windows().IsWindow(hwnd));
  EXPECT_TRUE(Hw().TrayIcons().empty());
  EXPECT_TRUE(platform::Windows().IsVisible(App().Login().GetHwnd()));
}

TEST_F(GameTest, CloseButtonAsks) {
  const platform::WindowHandle hwnd = Hwnd();
  Hw().ScriptMessageBoxAnswer(platform::IDNO);
  EXPECT_FALSE(Click(Game().m_btnClose));
  EXPECT_TRUE(platform::Windows().IsWindow(hwnd));
  EXPECT_EQ(Hw().MessageBoxCalls().back().text, L"正在游戏中，确认退出？");
  Hw().ScriptMessageBoxAnswer(platform::IDYES);
  EXPECT_TRUE(Click(Game().m_btnClose));
  Pump();
  EXPECT_FALSE(platform::Windows().IsWindow(hwnd));
}

TEST_F(GameTest, SettingsMenuTogglesTheAutostartEntryAndItsCheckMark) {
  CFormGame& g = Game();
  const std::string entry = forms::AutoRunEntryPath();
  ASSERT_FALSE(fs::exists(entry));
  Hw().ScriptMenuAnswer(CFormGame::kCmdAutoRun);
  EXPECT_TRUE(Click(g.m_btnSettings));
  ASSERT_TRUE(fs::exists(entry));
  std::ifstream in(entry);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  // The line breaks around the pattern require a complete Exec line. The path is compared
  // unescaped, so this holds only while the test program's path has no characters that
  // AutoRunExecLine escapes.
  EXPECT_NE(text.find("\nExec=\"" + self + "\" /autorun\n"), std::string::npos) << text;
  // Searching backwards from position 0 can match only at the start, so this checks the first
  // line.
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);

  Hw().ScriptMenuAnswer(CFormGame::kCmdAutoRun);
  EXPECT_TRUE(Click(g.m_btnSettings));
  EXPECT_FALSE(fs::exists(entry));
  // No answer is scripted, so nothing is chosen, yet the menu is still recorded as the third.
  EXPECT_FALSE(Click(g.m_btnSettings));  // dismissed

  const auto menus = Hw().MenuCalls();
  ASSERT_EQ(menus.size(), 3u);
  const std::vector<std::pair<std::uint32_t, std::wstring>> expected = {
      {CFormGame::kCmdRefresh, L"刷新"},
      {CFormGame::kCmdClearCache, L"清理缓存"},
      {CFormGame::kCmdAutoRun, L"开机启动"}};
  ASSERT_EQ(menus[0].items.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(menus[0].items[i].id, expected[i].first);
    EXPECT_EQ(menus[0].items[i].text, expected[i].second);
  }
  // The mark shows the state at the moment each menu opened: no entry, entry made by the first
  // choice, entry removed by the second.
  EXPECT_FALSE(menus[0].items[2].checked);
  EXPECT_TRUE(menus[1].items[2].checked);
  EXPECT_FALSE(menus[2].items[2].checked);
  // Under the settings button's left-bottom corner.
  const Rect settings = g.m_btnSettings.GetBounds();
  EXPECT_EQ(menus[0].screen,
            platform::Windows().ClientToScreen(Hwnd(), {settings.left, settings.bottom}));
}

TEST_F(GameTest, RefreshReloadsAndCacheCleaningRunsOnceAtATime) {
  CFormGame& g = Game();
  Hw().ScriptMenuAnswer(CFormGame::kCmdRefresh);
  Click(g.m_btnSettings);
  EXPECT_EQ(PageOf(g.m_view).reloads, 1);

  Hw().ScriptMenuAnswer(CFormGame::kCmdClearCache);
  Hw().ScriptMenuAnswer(CFormGame::kCmdClearCache);
  EXPECT_TRUE(Click(g.m_btnSettings));
  EXPECT_TRUE(g.IsCleaning());
  // No Pump has run since the first click, so its finished notice cannot have been handled,
  // however fast the cleaning was. The click is taken, but starts no second run.
  EXPECT_TRUE(Click(g.m_btnSettings));
  // Both notices are in before any is handled; only one cleaning ran.
  for (int i = 0; i < 200 && Hw().PendingCount() == 0; ++i) {
    // The cleaning finishes outside this thread; the loop allows it about a second to queue its
    // notice.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Pump();
  EXPECT_FALSE(g.IsCleaning());
  auto boxes = Hw().MessageBoxCalls();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, L"缓存清理完毕！");
  EXPECT_EQ(boxes[0].caption, L"提示");
  EXPECT_EQ(boxes[0].flags, platform::MB_OK);
  // Once the notice was shown, it can run again.
  Hw().ScriptMenuAnswer(CFormGame::kCmdClearCache);
  Click(g.m_btnSettings);
  for (int i = 0; i < 200 && Hw().PendingCount() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Pump();
  // The total includes the first run's box.
  EXPECT_EQ(Hw().MessageBoxCalls().size(), 2u);
}

TEST(AutoRunExecLine, QuotesThePathByTheDesktopEntryRules) {
  // Two layers of escaping apply. Quoting puts a backslash before a quote, dollar, backtick or
  // backslash, then the entry's string rules double every backslash. So a quote ends up behind two
  // backslashes, and one backslash becomes four. A percent sign is doubled because it starts a
  // field code, and a path with a line break gives an empty line.
  const std::pair<std::string, std::string> rows[] = {
      {"/usr/bin/launcher", "\"/usr/bin/launcher\" /autorun"},
      {"/opt/my game/launcher", "\"/opt/my game/launcher\" /autorun"},
      {"/a\"b", "\"/a\\\\\"b\" /autorun"},
      {"/a$b`c", "\"/a\\\\$b\\\\`c\" /autorun"},
      {"/a\\b", "\"/a\\\\\\\\b\" /autorun"},
      {"/100%", "\"/100%%\" /autorun"},
      {"/a\nb", ""},
  };
  for (const auto& [path, line] : rows) EXPECT_EQ(forms::AutoRunExecLine(path), line) << path;
}

}  // namespace
}  // namespace formstest
