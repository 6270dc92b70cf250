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

class SocialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Module().Login().m_bReturned = false;
    FakePage& login = PageOf(Module().Login().m_view);
    login.events.OnNewWindow(L"http://localhost:2/qq?client=launcher");
    login.events.OnBeforeNavigate(L"http://localhost:2/qq?client=launcher", std::string());
    Pump();
    ASSERT_NE(Module().SocialLogin(), nullptr);
  }
  void TearDown() override {
    if (CFormQQLogin* social = Module().SocialLogin()) {
      platform::Windows().DestroyWindow(social->GetHwnd());
    }
    if (CFormGame* game = Module().Game()) platform::Windows().DestroyWindow(game->GetHwnd());
    Pump();
  }
  static CFormQQLogin& Social() { return *Module().SocialLogin(); }
};

TEST_F(SocialTest, CentredWithItsLayoutAndOwnedByTheLoginWindow) {
  CFormQQLogin& s = Social();
  auto& windows = platform::Windows();
  EXPECT_EQ(windows.GetWindowRect(s.GetHwnd()), (Rect{520, 310, 520 + 880, 310 + 420}));
  EXPECT_EQ(windows.GetOwner(s.GetHwnd()), Module().Login().GetHwnd());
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
  EXPECT_EQ(windows.GetWindowRect(s.m_view.m_hWnd), (Rect{523, 337, 523 + 874, 337 + 389}));
}

TEST_F(SocialTest, RedirectHandsTheDecodedAddressToTheLoginWindowAndCloses) {
  const platform::WindowHandle hwnd = Social().GetHwnd();
  FakePage& page = PageOf(Social().m_view);
  const std::wstring redirect =
      L"http://localhost:3/server/wan/?forward=http%3A%2F%2Flocalhost%3A1%2Fkdrs%2Fwd%2Fgo.html"
      L"%3Fwd_username%3D%E5%BC%A0%2Bsan%26wd_entergame%3D1%26wd_server%3D7&from=qq";
  const std::wstring forward =
      L"http://localhost:1/kdrs/wd/go.html?wd_username=张+san&wd_entergame=1&wd_server=7";
  EXPECT_FALSE(page.events.OnBeforeNavigate(redirect, std::string()));
  FakePage& login = PageOf(Module().Login().m_view);
  EXPECT_EQ(login.navigations.back().url, forward);
  // Still there: the close waits until the engine's callback has returned.
  EXPECT_TRUE(platform::Windows().IsWindow(hwnd));
  Pump();
  EXPECT_FALSE(platform::Windows().IsWindow(hwnd));
  EXPECT_EQ(Module().SocialLogin(), nullptr);

  // The login window's rules take over when its page announces the address.
  EXPECT_TRUE(login.events.OnBeforeNavigate(forward, std::string()));
  Pump();
  ASSERT_NE(Module().Game(), nullptr);
  EXPECT_EQ(Module().m_strServerId, L"7");
  EXPECT_EQ(Module().m_strUserName, L"张+san&wd_entergame=1&wd_server=7");
}

TEST_F(SocialTest, OtherAddressesAndReturnLogin) {
  const platform::WindowHandle hwnd = Social().GetHwnd();
  FakePage& page = PageOf(Social().m_view);
  FakePage& login = PageOf(Module().Login().m_view);
  const std::size_t loginNavigations = login.navigations.size();
  // Neither another host's game list nor another path is the redirect.
  for (const wchar_t* url :
       {L"http://localhost:9/server/wan/?forward=x", L"http://localhost:3/server/list/?forward=x",
        L"http://localhost:2/qq/step2?code=1"}) {
    page.events.OnBeforeNavigate(url, std::string());
    Pump();
    EXPECT_TRUE(platform::Windows().IsWindow(hwnd)) << std::string(url, url + wcslen(url));
  }
  page.events.OnBeforeNavigate(L"http://localhost:2/done?wd_returnlogin=1", std::string());
  Pump();
  EXPECT_FALSE(platform::Windows().IsWindow(hwnd));
  EXPECT_EQ(login.navigations.size(), loginNavigations);
}

TEST_F(SocialTest, RedirectWithoutForwardStillCloses) {
  const platform::WindowHandle hwnd = Social().GetHwnd();
  PageOf(Social().m_view).events.OnBeforeNavigate(L"http://localhost:3/server/wan/?a=1", "");
  EXPECT_EQ(PageOf(Module().Login().m_view).navigations.back().url, L"");
  Pump();
  EXPECT_FALSE(platform::Windows().IsWindow(hwnd));
}

TEST_F(SocialTest, CloseButtonCloses) {
  const platform::WindowHandle hwnd = Social().GetHwnd();
  const Rect close = Social().m_btnClose.GetBounds();
  EXPECT_TRUE(Social().OnLButtonUp(0, {close.left + 10, close.top + 10}));
  EXPECT_FALSE(platform::Windows().IsWindow(hwnd));
  Pump();
  EXPECT_EQ(Module().SocialLogin(), nullptr);
}

}  // namespace
}  // namespace formstest
