// The login window's address rules, error panel, buttons and key filter.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/ini.h"
#include "app/module/global_module.h"
#include "forms/form_game.h"
#include "forms/form_login.h"
#include "forms/form_qq_login.h"
#include "forms/form_support.h"
#include "forms_env.h"
#include "platform/window_system.h"

namespace formstest {
namespace {

using platform::Rect;

// The load events in these tests, failed or committed, name this one frame, so a failure and the
// commit after a retry concern the same frame.
constexpr platform::WebFrame kTopFrame = 0x10;

// Each test gets a fresh scene whose module has already started, so the login window and its page
// exist before the test body. A test plays the engine by calling the page's event callbacks, pumps
// to run what they posted, then reads the module, the fake page's records or the browser log.
class LoginTest : public SceneTest {
 protected:
  // The base must run first because Hw() reaches into the scene it builds. The browser log is one
  // file for the whole run, so lines of an earlier test would be counted here if it were not
  // removed.
  void SetUp() override {
    SceneTest::SetUp();
    ClearBrowserStarts();
    Hw().ClearRecords();
  }
  // The windows go while the module still exists: App() reads the scene, which the base class
  // destroys.
  void TearDown() override {
    CloseOthers();
    SceneTest::TearDown();
  }

  static CFormLogin& Login() { return App().Login(); }
  static FakePage& Page() { return PageOf(Login().m_view); }

  // The engine announcing a navigation of the login page; true = cancelled.
  static bool Announce(const std::wstring& url, bool gesture = false) {
    return Page().events.OnBeforeNavigate(url, std::string(), gesture);
  }

  // Either window may be absent, hence the checks. The closing Pump lets the module handle the
  // destruction, so that both accessors return null again before the next table row.
  static void CloseOthers() {
    if (CFormGame* game = App().Game()) platform::Windows().DestroyWindow(game->GetHwnd());
    if (CFormQQLogin* social = App().SocialLogin()) {
      platform::Windows().DestroyWindow(social->GetHwnd());
    }
    Pump();
  }
};

TEST_F(LoginTest, AddressRulesSetUserAndServerAndOpenTheWindows) {
  struct Row {
    std::wstring url;
    // Seeded before each address, because a rule may replace a value, empty it or leave it alone.
    std::wstring userBefore, serverBefore;
    std::wstring user, server;
    bool cancelled, game;
    int socialMode;  // -1: no social window
  };
  // The user name runs from its marker to the end of the address: the first row gives
  // abc&wd_entergame=1&wd_server=7, not abc. Without the marker the old name stays. The server is
  // read only beside wd_entergame=1 and is otherwise emptied, even when the page may load:
  // news.html turns 9 into an empty server.
  const Row rows[] = {
      {L"http://localhost:1/kdrs/wd/go.html?wd_username=abc&wd_entergame=1&wd_server=7", L"", L"",
       L"abc&wd_entergame=1&wd_server=7", L"7", true, true, -1},
      {L"http://localhost:1/kdrs/wd/go.html?wd_entergame=1", L"old", L"9", L"old", L"", true, true,
       -1},
      {L"http://localhost:1/kdrs/wd/news.html?page=2", L"old", L"9", L"old", L"", false, false, -1},
      {L"http://localhost:1/a?wd_entergame=1&wd_server=", L"", L"5", L"", L"", true, true, -1},
      {L"http://localhost:7/connect/qrconnect?appid=wx1", L"", L"", L"", L"", false, false, 1},
      {L"http://localhost:8/connect/qrconnect?appid=wx1", L"", L"", L"", L"", false, false, -1},
      {L"http://localhost:7/connect/qrconnect?wd_entergame=1&wd_server=3", L"", L"", L"", L"3",
       true, true, 1},
      {L"http://localhost:1/Wd_EnterGame=1", L"", L"", L"", L"", false, false, -1},
      // Markers are whole keys with their exact value, in web addresses only.
      {L"http://localhost:1/a?xwd_entergame=1&wd_server=3", L"", L"", L"", L"", false, false, -1},
      {L"http://localhost:1/a?wd_entergame=10&wd_server=3", L"", L"", L"", L"", false, false, -1},
      {L"http://localhost:1/a?x=wd_username=abc", L"old", L"", L"old", L"", false, false, -1},
      {L"http://localhost:1/a?wd_username=abc#top", L"", L"", L"abc#top", L"", false, false, -1},
      {L"ftp://localhost:1/a?wd_username=u&wd_entergame=1", L"old", L"9", L"old", L"", false, false,
       -1},
      // The WeChat rule wants the WeChat host itself, not its name in the text.
      {L"http://evil.example/?r=//localhost:7/connect/qrconnect", L"", L"", L"", L"", false, false,
       -1},
      {L"http://localhost:7/x/connect/qrconnect?appid=wx1", L"", L"", L"", L"", false, false, -1},
  };
  for (const Row& row : rows) {
    // The addresses are plain ASCII, so narrowing them character by character loses nothing.
    SCOPED_TRACE(std::string(row.url.begin(), row.url.end()));
    App().SetUserName(row.userBefore);
    App().SetServerId(row.serverBefore);
    EXPECT_EQ(Announce(row.url), row.cancelled);
    EXPECT_EQ(App().UserName(), row.user);
    EXPECT_EQ(App().ServerId(), row.server);
    // The windows open only once the engine's callback has returned.
    EXPECT_EQ(App().Game(), nullptr);
    EXPECT_EQ(App().SocialLogin(), nullptr);
    Pump();
    // This must be an ASSERT, since the lines below dereference the window.
    ASSERT_EQ(App().Game() != nullptr, row.game);
    if (row.game) {
      EXPECT_EQ(Login().GetGameUrl(), row.url);
      // The login page's own navigation was cancelled; the game window loads the same address in
      // its place.
      EXPECT_EQ(PageOf(App().Game()->m_view).navigations.back().url, row.url);
    }
    // The two windows are independent: the qrconnect row that also carries wd_entergame=1 opens
    // both, while a plain qrconnect address opens the social window and is not cancelled.
    ASSERT_EQ(App().SocialLogin() != nullptr, row.socialMode >= 0);
    if (row.socialMode >= 0) {
      CFormQQLogin& social = *App().SocialLogin();
      EXPECT_EQ(social.m_lblCaption.GetText(), CFormQQLogin::CaptionFor(row.socialMode));
      EXPECT_EQ(PageOf(social.m_view).navigations.back().url, row.url);
    }
    CloseOthers();
    // One login window serves all the rows, so its flag is put back before the next address.
    Login().m_bReturned = false;
  }
}

TEST_F(LoginTest, BlockedSignInPagesOpenTheSocialWindowAndOthersTheBrowser) {
  struct Row {
    std::wstring url;
    bool newWindow;  // Blocked as a new window, else as a download address.
    bool gesture;
    bool social;
    std::string browser;  // What the outside browser gets; empty for nothing.
  };
  // Host and path must both match, and case counts: /qq on localhost:2 opens the social window,
  // /QQ on the same host goes to the browser. A row with an empty browser field is still
  // cancelled; the address is just not passed on.
  const Row rows[] = {
      {L"http://localhost:2/qq?client=launcher", true, true, true, ""},
      // The sign-in window needs no click: the portal opens it by script.
      {L"http://localhost:2/weibo?client=launcher", true, false, true, ""},
      {L"http://localhost:2/QQ?client=launcher", true, true, false,
       "http://localhost:2/QQ?client=launcher"},
      {L"http://portal.example:2/qq?client=launcher", true, true, false,
       "http://portal.example:2/qq?client=launcher"},
      {L"http://localhost:1/kefu.html?from=login", true, true, false,
       "http://localhost:1/kefu.html?from=login"},
      // A page's own doing without the player's click opens nothing outside.
      {L"http://localhost:1/kefu.html?from=script", true, false, false, ""},
      {L"http://portal.example/setup.exe", false, false, false, ""},
      // Other schemes never leave the launcher, click or not.
      {L"file:///tmp/evil.desktop?.exe", false, true, false, ""},
      {L"ssh://portal.example/x.exe", false, true, false, ""},
      {L"smb://portal.example/share/x.exe", false, true, false, ""},
  };
  // Collected over all rows and compared once at the end without regard to order, because each
  // browser start is a process of its own and may write its line late.
  std::vector<std::string> expectedBrowser;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.url.begin(), row.url.end()));
    // The click is reported with the new-window request, and the navigation that follows is
    // announced without one. The kefu.html row with a click still reaches the browser, so the flag
    // of the request is the one that counts.
    if (row.newWindow) {
      // A new-window request comes back from the view as a blocked navigation.
      Page().events.OnNewWindow(row.url, row.gesture);
      EXPECT_TRUE(Announce(row.url));
    } else {
      EXPECT_TRUE(Announce(row.url, row.gesture));
    }
    Pump();
    ASSERT_EQ(App().SocialLogin() != nullptr, row.social);
    if (row.social) {
      CFormQQLogin& social = *App().SocialLogin();
      EXPECT_EQ(social.m_lblCaption.GetText(), L"帐号安全登录");
      EXPECT_EQ(PageOf(social.m_view).navigations.back().url, row.url);
      EXPECT_EQ(Login().GetSocialUrl(), row.url);
    }
    if (!row.browser.empty()) expectedBrowser.push_back(row.browser);
    CloseOthers();
  }
  // BrowserStarts returns as soon as it has the number of lines asked for. Asking for one more
  // than expected, here four instead of three, makes it wait out its 100 rounds of 20 ms, so a
  // surplus start is seen too.
  EXPECT_THAT(BrowserStarts(expectedBrowser.size() + 1),
              ::testing::UnorderedElementsAreArray(expectedBrowser));
}

TEST_F(LoginTest, APageStartsAtMostThreeOutsidePagesInTenSeconds) {
  // The clock moves only through PassTime, so all five attempts fall on the same instant. Numbers
  // 0 to 2 start a browser; 3 and 4 are cancelled like them but start nothing.
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(Announce(L"http://portal.example/setup.exe?n=" + std::to_wstring(i), true));
  }
  // At nine seconds the three starts still count, so number 5 is held back.
  PassTime(std::chrono::seconds(9));
  EXPECT_TRUE(Announce(L"http://portal.example/setup.exe?n=5", true));
  // The launcher's own buttons do not count and are not held back.
  EXPECT_TRUE(Login().OnLButtonUp(0, {1150, 170}));
  // Now ten seconds have passed since the first three starts; they no longer count and number 6
  // goes out.
  PassTime(std::chrono::seconds(1));
  EXPECT_TRUE(Announce(L"http://portal.example/setup.exe?n=6", true));
  const std::vector<std::string> expected = {
      "http://portal.example/setup.exe?n=0", "http://portal.example/setup.exe?n=1",
      "http://portal.example/setup.exe?n=2", "http://localhost:1/bbs.html?gid=1049",
      "http://portal.example/setup.exe?n=6"};
  EXPECT_THAT(BrowserStarts(expected.size() + 1), ::testing::UnorderedElementsAreArray(expected));
}

TEST_F(LoginTest, ErrorPanelRetriesAndTheWindowKeepsItsPlace) {
  CFormLogin& login = Login();
  auto& windows = platform::Windows();
  const std::wstring failed = L"http://localhost:1/kdrs/wd/index.html?x=1";
  // The view is sent to the address first, so that the failure reported next concerns the page it
  // is on.
  login.m_view.Navigate(failed, std::string());
  Page().events.OnLoadFailed(kTopFrame, failed, platform::WebLoadStatus::Failed);
  EXPECT_EQ(login.m_lblStatus.GetText(), L"检测到您的网络异常，点击这里重试！");
  EXPECT_EQ(login.m_lblStatus.m_hCursor, platform::Cursor::Hand);
  // The failed address is also kept in the ini file, under ErrorUrl in the Error section.
  EXPECT_EQ(app::ReadIniString(L"Error", L"ErrorUrl", L"", L""), failed);
  // The view is not hidden but parked left of the screen, so its right edge is negative.
  EXPECT_LT(windows.GetWindowRect(login.m_view.m_hWnd).right, 0);
  // Centred on the work area, glued to the backdrop.
  EXPECT_EQ(windows.GetWindowRect(login.GetHwnd()), (Rect{297, 120, 297 + 1325, 120 + 800}));
  EXPECT_EQ(windows.GetWindowRect(App().Backdrop().GetHwnd()),
            windows.GetWindowRect(login.GetHwnd()));
  EXPECT_TRUE(windows.IsVisible(login.GetHwnd()));

  // The player moved the window; a retry keeps it there.
  windows.SetWindowPos(App().Backdrop().GetHwnd(), platform::InsertAfter::None, 40, 30, 0, 0,
                       platform::SWP_NOSIZE | platform::SWP_NOZORDER);
  // Both windows are placed by separate calls. SWP_NOSIZE makes the zero width and height count
  // for nothing, and SWP_NOZORDER leaves the stacking alone.
  windows.SetWindowPos(login.GetHwnd(), platform::InsertAfter::None, 40, 30, 0, 0,
                       platform::SWP_NOSIZE | platform::SWP_NOZORDER);
  const std::size_t before = Page().navigations.size();
  // The point lies on the status label and is relative to the window, so it stays the same after
  // the move to 40, 30.
  EXPECT_TRUE(login.OnLButtonUp(0, {730, 410}));
  ASSERT_EQ(Page().navigations.size(), before + 1);
  // A retry loads the login address, not the address that failed.
  EXPECT_EQ(Page().navigations.back().url, App().GetLoginUrl());
  EXPECT_EQ(login.m_lblStatus.GetText(), L"正在检测您的网络环境，请稍后...");
  EXPECT_EQ(login.m_lblStatus.m_hCursor, platform::Cursor::Arrow);
  // While the label shows the checking text a click does nothing.
  EXPECT_TRUE(login.OnLButtonUp(0, {730, 410}));
  // The click is still reported as handled, but a second load must not start while the first is
  // being checked.
  EXPECT_EQ(Page().navigations.size(), before + 1);

  Page().events.OnLoadCommitted(kTopFrame, App().GetLoginUrl());
  // The failure has already centred the window once; the commit after a retry must not do it
  // again, or the player's move would be lost.
  EXPECT_EQ(windows.GetWindowRect(login.GetHwnd()).left, 40);
  EXPECT_EQ(windows.GetWindowRect(login.GetHwnd()).top, 30);
  // The commit brings the view back to its offset of 542, 202 inside the window, here 582, 232 on
  // the screen.
  EXPECT_EQ(windows.GetWindowRect(login.m_view.m_hWnd),
            (Rect{40 + 542, 30 + 202, 40 + 542 + 681, 30 + 202 + 427}));
}

TEST_F(LoginTest, TheViewIsMadeOnTheLoginAddressAndItsFirstCompletionCentresTheWindow) {
  CFormLogin& login = Login();
  auto& windows = platform::Windows();
  const std::wstring url = App().GetLoginUrl();
  // One load, of the login address, without a blank page before it.
  ASSERT_EQ(Page().navigations.size(), 1u);
  EXPECT_EQ(Page().navigations[0].url, url);
  EXPECT_EQ(Page().navigations[0].body, "");
  EXPECT_TRUE(Page().silent);
  EXPECT_EQ(login.m_view.GetCurrentUrl(), url);
  // Until the first commit the view stays parked outside the screen, as it does behind the error
  // panel.
  EXPECT_LT(windows.GetWindowRect(login.m_view.m_hWnd).right, 0);

  EXPECT_FALSE(Announce(url));
  Page().events.OnLoadCommitted(kTopFrame, url);
  EXPECT_EQ(windows.GetWindowRect(login.GetHwnd()), (Rect{297, 120, 297 + 1325, 120 + 800}));
  // With the window at 297, 120 the view's corner lands on 839, 322.
  EXPECT_EQ(windows.GetWindowRect(login.m_view.m_hWnd),
            (Rect{297 + 542, 120 + 202, 297 + 542 + 681, 120 + 202 + 427}));
  EXPECT_TRUE(windows.IsVisible(login.GetHwnd()));
  // The page was laid out at its final size from the start: showing it
  // never resized it.
  EXPECT_EQ(Page().engine_.lastRect.Width(), 681);
  EXPECT_EQ(Page().engine_.lastRect.Height(), 427);
  // The position may change with each move, from the parking place to the window, but not the
  // size.
  for (const Rect& move : Page().moves) {
    EXPECT_EQ(move.Width(), 681);
    EXPECT_EQ(move.Height(), 427);
  }
}

TEST_F(LoginTest, AfterTheGameErrorsAndCompletionsAreIgnored) {
  CFormLogin& login = Login();
  // Emptied first, so that an error text written by the late failure would show in the last check.
  login.m_lblStatus.SetText(L"", false);
  login.ReturnToLogin();
  EXPECT_EQ(Page().navigations.back().url, App().GetLoginUrl());
  // The same event fills the label in the error panel test; after ReturnToLogin it must leave it
  // empty.
  Page().events.OnLoadFailed(kTopFrame, L"http://localhost:1/x", platform::WebLoadStatus::Failed);
  EXPECT_EQ(login.m_lblStatus.GetText(), L"");
}

TEST_F(LoginTest, ButtonsOpenThePortalPagesUnderTheRelease) {
  CFormLogin& login = Login();
  // Both values end up in the payment address, as sid=7 and uid=abc.
  App().SetServerId(L"7");
  App().SetUserName(L"abc");
  // Pressed on the forum button, released over the official site button.
  login.OnLButtonDown(0, {1150, 170});
  EXPECT_TRUE(login.OnLButtonUp(0, {580, 170}));
  EXPECT_TRUE(login.OnLButtonUp(0, {700, 170}));
  EXPECT_TRUE(login.OnLButtonUp(0, {1000, 170}));
  EXPECT_TRUE(login.OnLButtonUp(0, {1150, 170}));
  // False tells the caller that no button took the click.
  EXPECT_FALSE(login.OnLButtonUp(0, {100, 500}));  // the background
  const std::vector<std::string> expected = {
      "http://localhost:1/kdrs.html?frm=xovb-wd&referer=xovb",
      "http://localhost:1/pay.html?gid=1049&sid=7&uid=abc",
      "http://localhost:1/kefu.html?gid=1049",
      "http://localhost:1/bbs.html?gid=1049",
  };
  EXPECT_THAT(BrowserStarts(expected.size()), ::testing::UnorderedElementsAreArray(expected));
}

TEST_F(LoginTest, CloseButtonAsksAndNoKeepsTheWindow) {
  CFormLogin& login = Login();
  // The answer has to be queued before the click, because the box is asked and answered inside
  // OnLButtonUp.
  Hw().ScriptMessageBoxAnswer(platform::IDNO);
  EXPECT_TRUE(login.OnLButtonUp(0, {1230, 130}));
  const auto boxes = Hw().MessageBoxCalls();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().text, L"此操作将退出游戏，是否继续？");
  EXPECT_EQ(boxes.back().caption, L"提示");
  // MB_DEFBUTTON2 makes No the default, so a stray Enter does not quit the game.
  EXPECT_EQ(boxes.back().flags, platform::MB_YESNO | platform::MB_DEFBUTTON2);
  EXPECT_TRUE(platform::Windows().IsWindow(login.GetHwnd()));
}

TEST_F(LoginTest, KeyFilterPassesEditingKeysToThePage) {
  struct Row {
    std::uint32_t message;
    platform::WParam key;
    bool ctrl, reaches;
  };
  // With Ctrl, the codes for C, V, X and Z pass but A does not, and C without Ctrl is held back. A
  // key release passes even for A. The last row carries 9, the Tab code, in a mouse message: the
  // message kind must match too.
  const Row rows[] = {
      {platform::WM_KEYDOWN, 0x43, true, true}, {platform::WM_KEYDOWN, 0x43, false, false},
      {platform::WM_KEYDOWN, 0x56, true, true}, {platform::WM_KEYDOWN, 0x58, true, true},
      {platform::WM_KEYDOWN, 0x5A, true, true}, {platform::WM_KEYDOWN, 0x41, true, false},
      {platform::WM_KEYDOWN, 9, false, true},   {platform::WM_KEYDOWN, 13, false, true},
      {platform::WM_KEYDOWN, 46, false, true},  {platform::WM_CHAR, 0x61, false, false},
      {platform::WM_KEYUP, 0x41, false, true},  {platform::WM_MOUSEMOVE, 9, false, false},
  };
  CFormLogin& login = Login();
  const platform::WindowHandle view = login.m_view.m_hWnd;
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.message << " " << row.key << " " << row.ctrl);
    // The bare rule is tried first with Ctrl given as an argument; below, the window has to work
    // out the same state from the messages it sees.
    EXPECT_EQ(forms::KeyReachesPage(row.message, row.key, row.ctrl), row.reaches);
    // Through the window's filter, with Ctrl followed from its own messages.
    platform::Message ctrl{view, platform::WM_KEYDOWN, 0x11, 0};
    if (row.ctrl) login.PreTranslateMessage(ctrl);
    // Counted after the Ctrl press, so that only the row's own message can change the number.
    const std::size_t before = Page().translated.size();
    platform::Message message{view, row.message, row.key, 0};
    EXPECT_EQ(login.PreTranslateMessage(message), row.reaches ? 1 : 0);
    EXPECT_EQ(Page().translated.size(), before + (row.reaches ? 1 : 0));
    // Sent even if Ctrl was not pressed: the key state outlives the row, and a Ctrl left down
    // would change the next result.
    platform::Message release{view, platform::WM_KEYUP, 0x11, 0};
    login.PreTranslateMessage(release);
    EXPECT_FALSE(forms::ControlKey().Down());
  }
}

}  // namespace
}  // namespace formstest
