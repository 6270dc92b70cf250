// The social sign-in window: its place and layout, the game-list redirect
// that hands the forwarded address to the login window, and its closes.
#include <gtest/gtest.h>

#include "app/module/global_module.h"
#include "forms/form_game.h"
#include "forms/form_login.h"
#include "forms/form_qq_login.h"
#include "forms_env.h"
#include "platform/window_system.h"

namespace formstest {
namespace {

using platform::Rect;

// Each test starts with the sign-in window already open, and tests that close it keep its handle
// beforehand to check that it is gone.
class SocialTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    OpenSignIn();
  }
  // The login page opens the account sign-in window.
  static void OpenSignIn() {
    FakePage& login = PageOf(App().Login().m_view);
    login.events.OnNewWindow(L"http://localhost:2/qq?client=launcher", true);
    login.events.OnBeforeNavigate(L"http://localhost:2/qq?client=launcher", std::string(), false);
    Pump();
    ASSERT_NE(App().SocialLogin(), nullptr);
  }
  // A test may have closed the sign-in window or opened the game, so both are checked, and they
  // are destroyed while the module still exists.
  void TearDown() override {
    if (CFormQQLogin* social = App().SocialLogin()) {
      platform::Windows().DestroyWindow(social->GetHwnd());
    }
    if (CFormGame* game = App().Game()) platform::Windows().DestroyWindow(game->GetHwnd());
    Pump();
    SceneTest::TearDown();
  }
  // Valid only while the window is open, since the pointer is dereferenced unchecked.
  static CFormQQLogin& Social() { return *App().SocialLogin(); }
};

TEST_F(SocialTest, CentredWithItsLayoutAndOwnedByTheLoginWindow) {
  CFormQQLogin& s = Social();
  auto& windows = platform::Windows();
  // Centred in the 1920 by 1040 work area: (1920 - 880) / 2 is 520 and (1040 - 420) / 2 is 310.
  EXPECT_EQ(windows.GetWindowRect(s.GetHwnd()), (Rect{520, 310, 520 + 880, 310 + 420}));
  EXPECT_EQ(windows.GetOwner(s.GetHwnd()), App().Login().GetHwnd());
  EXPECT_TRUE(windows.IsVisible(s.GetHwnd()));
  EXPECT_EQ(s.m_imgTitleBar.GetBounds(), (Rect{0, 0, 880, 27}));
  EXPECT_EQ(s.m_imgLeftBorder.GetBounds(), (Rect{0, 27, 3, 420}));
  EXPECT_EQ(s.m_imgRightBorder.GetBounds(), (Rect{877, 27, 880, 420}));
  EXPECT_EQ(s.m_imgBottomBorder.GetBounds(), (Rect{0, 416, 880, 420}));
  EXPECT_EQ(s.m_btnClose.GetBounds(), (Rect{853, 0, 880, 27}));
  EXPECT_EQ(s.m_lblCaption.GetBounds().left, 5);
  EXPECT_EQ(s.m_lblCaption.GetBounds().top, 2);
  EXPECT_EQ(s.m_lblCaption.GetBounds().bottom, 22);
  EXPECT_EQ(s.m_lblCaption.GetText(), L"帐号安全登录");
  // The view fills what the frame leaves: 880 less two borders of 3 is 874 wide, and from the
  // title bar at 27 to the bottom border at 416 is 389 high.
  EXPECT_EQ(windows.GetWindowRect(s.m_view.m_hWnd), (Rect{523, 337, 523 + 874, 337 + 389}));
}

TEST_F(SocialTest, RedirectHandsTheDecodedAddressToTheLoginWindowAndCloses) {
  const platform::WindowHandle hwnd = Social().GetHwnd();
  FakePage& page = PageOf(Social().m_view);
  // The forward value ends at the first bare ampersand, so from=qq is not part of it, while the
  // encoded %26 becomes an ampersand inside the address. %2B must come out as a plus sign, not a
  // space.
  const std::wstring redirect =
      L"http://localhost:3/server/wan/?forward=http%3A%2F%2Flocalhost%3A1%2Fkdrs%2Fwd%2Fgo.html"
      L"%3Fwd_username%3D%E5%BC%A0%2Bsan%26wd_entergame%3D1%26wd_server%3D7&from=qq";
  const std::wstring forward =
      L"http://localhost:1/kdrs/wd/go.html?wd_username=张+san&wd_entergame=1&wd_server=7";
  // The redirect itself is not cancelled; the login window is sent on from within this callback.
  EXPECT_FALSE(page.events.OnBeforeNavigate(redirect, std::string(), false));
  FakePage& login = PageOf(App().Login().m_view);
  EXPECT_EQ(login.navigations.back().url, forward);
  // Still there: the close waits until the engine's callback has returned.
  EXPECT_TRUE(platform::Windows().IsWindow(hwnd));
  Pump();
  EXPECT_FALSE(platform::Windows().IsWindow(hwnd));
  EXPECT_EQ(App().SocialLogin(), nullptr);

  // The login window's rules take over when its page announces the address.
  EXPECT_TRUE(login.events.OnBeforeNavigate(forward, std::string(), false));
  Pump();
  ASSERT_NE(App().Game(), nullptr);
  EXPECT_EQ(App().ServerId(), L"7");
  // As in the login rules, the name runs to the end of the address.
  EXPECT_EQ(App().UserName(), L"张+san&wd_entergame=1&wd_server=7");
}

TEST_F(SocialTest, OtherAddressesAndReturnLogin) {
  const platform::WindowHandle hwnd = Social().GetHwnd();
  FakePage& page = PageOf(Social().m_view);
  FakePage& login = PageOf(App().Login().m_view);
  const std::size_t loginNavigations = login.navigations.size();
  // Neither another host's game list nor another path is the redirect, nor
  // an address that merely names the game list.
  for (const wchar_t* url :
       {L"http://localhost:9/server/wan/?forward=x", L"http://localhost:3/server/list/?forward=x",
        L"http://localhost:2/qq/step2?code=1", L"http://localhost:3/server/wan/",
        L"http://evil.example/?r=//localhost:3/server/wan/?forward=x",
        L"http://evil.example//localhost:3/server/wan/?forward=x",
        L"http://localhost:2/done?wd_returnlogin=10"}) {
    page.events.OnBeforeNavigate(url, std::string(), false);
    Pump();
    EXPECT_TRUE(platform::Windows().IsWindow(hwnd)) << std::string(url, url + wcslen(url));
  }
  page.events.OnBeforeNavigate(L"http://localhost:2/done?wd_returnlogin=1", std::string(), false);
  Pump();
  EXPECT_FALSE(platform::Windows().IsWindow(hwnd));
  // Covers the loop and the return marker alike: closing this way leaves the login page where it
  // was.
  EXPECT_EQ(login.navigations.size(), loginNavigations);
}

TEST_F(SocialTest, OnlyThePortalsOwnPagesAreForwardedToTheLoginWindow) {
  FakePage& login = PageOf(App().Login().m_view);
  // Besides other schemes and a foreign host, the list has localhost:1 as mere user name before an
  // @, a backslash ahead of the @, and port 8, which the deployment does not name.
  const std::wstring forwards[] = {
      L"",
      L"javascript%3Aalert(document.cookie)",
      L"javascript:alert(1)",
      L"file%3A%2F%2F%2Fetc%2Fpasswd",
      L"data%3Atext%2Fhtml%2C%3Cscript%3Ex%3C%2Fscript%3E",
      L"about%3Ablank",
      L"http%3A%2F%2Fevil.example%2Fkdrs%2Fwd%2Fgo.html",
      L"http%3A%2F%2Flocalhost%3A1%40evil.example%2F",
      L"http%3A%2F%2Fevil%5C%40localhost%3A1%2F",
      L"http%3A%2F%2Flocalhost%3A8%2F",
  };
  for (const std::wstring& forward : forwards) {
    SCOPED_TRACE(std::string(forward.begin(), forward.end()));
    // Taken anew in each round, because OpenSignIn has made another window since.
    const platform::WindowHandle hwnd = Social().GetHwnd();
    const std::size_t before = login.navigations.size();
    PageOf(Social().m_view)
        .events.OnBeforeNavigate(L"http://localhost:3/server/wan/?forward=" + forward + L"&a=1",
                                 std::string(), false);
    // Nothing loads in the login window, and the sign-in window closes as
    // after a redirect without a forward address.
    EXPECT_EQ(login.navigations.size(), before);
    Pump();
    EXPECT_FALSE(platform::Windows().IsWindow(hwnd));
    OpenSignIn();
  }
  // Any of the deployment's hosts may be named.
  PageOf(Social().m_view)
      .events.OnBeforeNavigate(
          L"http://localhost:3/server/wan/?forward=https%3A%2F%2Flocalhost%3A2%2Fx", std::string(),
          false);
  // https is accepted as well as http, and localhost:2 is the deployment's login host rather than
  // its web host.
  EXPECT_EQ(login.navigations.back().url, L"https://localhost:2/x");
}

TEST_F(SocialTest, ASecondSignInMovesTheOpenWindowOn) {
  // Pointer and handle are both kept, to show that the same form and the same window are used
  // again.
  CFormQQLogin* const first = App().SocialLogin();
  const platform::WindowHandle hwnd = first->GetHwnd();
  auto& windows = platform::Windows();
  // The player moved it and put another window in front.
  windows.SetWindowPos(hwnd, platform::InsertAfter::None, 40, 30, 0, 0,
                       platform::SWP_NOSIZE | platform::SWP_NOZORDER);
  windows.SetForegroundWindow(App().Login().GetHwnd());
  FakePage& login = PageOf(App().Login().m_view);
  const std::wstring qr = L"http://localhost:7/connect/qrconnect?appid=wx1";
  // Repeated to show that further requests neither open a second window nor close the first.
  for (int i = 0; i < 3; ++i) {
    login.events.OnBeforeNavigate(qr, std::string(), false);
    Pump();
  }
  ASSERT_EQ(App().SocialLogin(), first);
  EXPECT_TRUE(windows.IsWindow(hwnd));
  EXPECT_EQ(first->m_lblCaption.GetText(), L"微信扫码极速进入");
  EXPECT_EQ(PageOf(first->m_view).navigations.back().url, qr);
  // The window comes back in front of the login window but is not centred again, so the player's
  // 40, 30 stays.
  EXPECT_EQ(windows.GetForegroundWindow(), hwnd);
  EXPECT_EQ(windows.GetWindowRect(hwnd).left, 40);
  EXPECT_EQ(windows.GetWindowRect(hwnd).top, 30);
  EXPECT_TRUE(windows.IsVisible(hwnd));

  // And back to the account caption for a QQ page.
  login.events.OnNewWindow(L"http://localhost:2/weibo?client=launcher", false);
  login.events.OnBeforeNavigate(L"http://localhost:2/weibo?client=launcher", std::string(), false);
  Pump();
  ASSERT_EQ(App().SocialLogin(), first);
  EXPECT_EQ(first->m_lblCaption.GetText(), L"帐号安全登录");
  EXPECT_EQ(PageOf(first->m_view).navigations.back().url,
            L"http://localhost:2/weibo?client=launcher");
}

TEST_F(SocialTest, CloseButtonCloses) {
  const platform::WindowHandle hwnd = Social().GetHwnd();
  const Rect close = Social().m_btnClose.GetBounds();
  // The bounds are relative to the window, and 10 pixels in is well inside the button's 27.
  EXPECT_TRUE(Social().OnLButtonUp(0, {close.left + 10, close.top + 10}));
  // Gone before any Pump: a click does not come from an engine callback, so the close need not
  // wait as it does after a redirect.
  EXPECT_FALSE(platform::Windows().IsWindow(hwnd));
  Pump();
  EXPECT_EQ(App().SocialLogin(), nullptr);
}

}  // namespace
}  // namespace formstest
