/*
 * Shows a sign-in page in a resizable skinned window and watches its addresses for the end of the
 * sign-in. CreateSocialLogin builds the window and starts the page, ShowCentred gives it its place
 * and layout, and Reuse points the same window at another address. LayOut derives the positions of
 * the skin and the view from the client size and is repeated on mouse moves. When OnWebNotify
 * recognises a closing address, it may hand the next page to the host, and the window is closed by
 * a posted message.
 */
#include "forms/form_qq_login.h"

#include <optional>

#include "app/deployment.h"
#include "app/text.h"
#include "app/url.h"
#include "app/url_rules.h"
#include "forms/form_support.h"
#include "platform/window_system.h"

namespace {

using platform::Rect;
using platform::Windows;

constexpr std::uint32_t kSysCommandDragMove = 0xF011;
constexpr int kTitleHeight = 27;

}  // namespace

std::wstring CFormQQLogin::CaptionFor(int mode) {
  return mode == kModeWeChat ? L"微信扫码极速进入" : L"帐号安全登录";
}

platform::InsertAfter CFormQQLogin::TopOrTopMost() const {
  return host_.GetTopMost() == 1 ? platform::InsertAfter::TopMost : platform::InsertAfter::Top;
}

bool CFormQQLogin::CreateSocialLogin(const std::wstring& url, int mode) {
  CreateForm(host_.GetClassName(), host_.GetTitle(), host_.SocialOwnerWindow());
  if (m_hWnd == 0) return true;
  auto& windows = Windows();
  const std::uint32_t style = windows.GetStyle(m_hWnd, platform::GWL_STYLE);
  windows.SetStyle(
      m_hWnd, platform::GWL_STYLE,
      (style & ~(platform::WS_CAPTION | platform::WS_THICKFRAME | platform::WS_MAXIMIZEBOX)) |
          platform::WS_SYSMENU | platform::WS_MINIMIZEBOX);
  // The sign-in page belongs over the login window: it stays above other
  // windows exactly when the login window and the backdrop do.
  if (host_.GetTopMost() == 1) {
    windows.SetStyle(m_hWnd, platform::GWL_EXSTYLE,
                     windows.GetStyle(m_hWnd, platform::GWL_EXSTYLE) | platform::WS_EX_TOPMOST);
  }

  forms::LoadPicture(m_imgTitleBar, 221);
  forms::LoadPicture(m_imgLeftBorder, 222);
  forms::LoadPicture(m_imgRightBorder, 222);
  forms::LoadPicture(m_imgBottomBorder, 223);
  AddControl(&m_imgTitleBar);
  AddControl(&m_imgLeftBorder);
  AddControl(&m_imgRightBorder);
  AddControl(&m_imgBottomBorder);
  // The button gets no rectangle here: LayOut places it together with the title bar, the borders
  // and the caption, so it must run before the skin is used.
  forms::AddButton(*this, {&m_btnClose, 224, 225, 225, std::nullopt, [this] {
                             CloseForm();
                             return true;
                           }});
  AddControl(&m_lblCaption);
  m_lblCaption.SetText(forms::kGameName, true);
  m_lblCaption.SetForeColor(platform::Rgb(255, 255, 0), true);
  m_lblCaption.SetText(CaptionFor(mode), true);

  // A blank page comes first, so the sign-in address is loaded only once the handler and the
  // new-window rule are in place. The rectangle is provisional, as LayOut resizes the view.
  m_view.Create(L"about:blank", m_hWnd, Rect{308, 170, 910, 547});
  m_view.m_notify.AddHandler(this, &CFormQQLogin::OnWebNotify);
  m_view.m_bBlockNewWindow = true;
  m_view.Navigate(url, std::string());
  return true;
}

// Needs a live window; ShowCentred is the one that checks for it. Place and size are kept. The
// window is restored before LayOut measures its client area, since the login window may have
// minimised it.
void CFormQQLogin::Reuse(const std::wstring& url, int mode) {
  m_lblCaption.SetText(CaptionFor(mode), true);
  m_view.Navigate(url, std::string());
  auto& windows = Windows();
  windows.SetWindowPos(m_hWnd, TopOrTopMost(), 0, 0, 0, 0,
                       platform::SWP_NOMOVE | platform::SWP_NOSIZE | platform::SWP_SHOWWINDOW);
  windows.ShowWindow(m_hWnd, platform::SW_SHOWNORMAL);
  LayOut();
  windows.SetForegroundWindow(m_hWnd);
}

bool CFormQQLogin::ShowCentred() {
  if (m_hWnd == 0 || !Windows().IsWindow(m_hWnd)) return false;
  auto& windows = Windows();
  const Rect work = windows.GetWorkArea();
  const int width = m_rcBounds.Width();
  const int height = m_rcBounds.Height();
  // With a work area of 1920 by 1040 and a form of 800 by 600 the corner lands at (560, 220).
  windows.SetWindowPos(m_hWnd, TopOrTopMost(), (work.right - width) / 2, (work.bottom - height) / 2,
                       width, height, platform::SWP_SHOWWINDOW);
  LayOut();
  windows.ShowWindow(m_hWnd, platform::SW_SHOWNORMAL);
  windows.UpdateWindow(m_hWnd);
  return true;
}

void CFormQQLogin::LayOut() {
  if (m_hWnd == 0) return;
  const Rect client = Windows().GetClientRect(m_hWnd);
  const int w = client.Width();
  const int h = client.Height();
  const int t = m_imgTitleBar.GetImageHeight() > 0 ? m_imgTitleBar.GetImageHeight() : kTitleHeight;
  // Entries pair by index with the controls array below, so both must keep the same order. For a
  // client area of 800 by 600 and a 27-pixel title, the close button spans x 773 to 800, the
  // bottom border y 596 to 600, and the view gets 794 by 569 at (3, 27).
  const Rect layout[] = {
      {0, 0, w, t},     {0, 27, 3, h},      {w - 3, 27, w, h},
      {0, h - 4, w, h}, {w - 27, 0, w, 27}, {5, 2, 205, 22},
  };
  skin::CKXBaseControl* const controls[] = {&m_imgTitleBar,     &m_imgLeftBorder, &m_imgRightBorder,
                                            &m_imgBottomBorder, &m_btnClose,      &m_lblCaption};
  bool moved = false;
  for (std::size_t i = 0; i < std::size(controls); ++i) {
    if (controls[i]->GetBounds() == layout[i]) continue;
    controls[i]->SetBounds(layout[i]);
    moved = true;
  }
  m_view.SetWindowPos(platform::InsertAfter::None, 3, t, w - 6, h - t - 4,
                      platform::SWP_NOZORDER | platform::SWP_SHOWWINDOW);
  // Layout runs on every mouse move: repaint only when something moved.
  if (moved) Windows().Invalidate(m_hWnd, Rect{});
}

void CFormQQLogin::OnWebNotify(unsigned code, unsigned, std::intptr_t) {
  if (code == WN_NAVIGATE_BLOCKED) {
    host_.OpenPageUrlInBrowser(m_view.GetCurrentUrl(), m_view.m_bUserGesture);
    return;
  }
  if (code != WN_BEFORE_NAVIGATE) return;
  const std::optional<app::ParsedUrl> url = app::ParsedUrl::Parse(m_view.GetCurrentUrl());
  if (!url) return;
  const app::Deployment& deployment = app::GetDeployment();
  if (app::IsGameListRedirect(*url, deployment)) {
    const std::wstring forward = url->QueryValue(L"forward").value_or(std::wstring());
    // Decoding works on bytes, so a character escaped as several bytes is whole again before the
    // text is widened. The check below sees the decoded address, the same string that is handed
    // on.
    const std::wstring target = app::AnsiToWide(app::UrlDecode(app::WideToAnsi(forward)));
    // The sign-in's redirect names the next page: only one of the portal's
    // own pages may take over the login window.
    const std::optional<app::ParsedUrl> next = app::ParsedUrl::Parse(target);
    if (next && app::IsForwardTarget(*next, deployment)) {
      host_.ForwardToLogin(target);
    }
    // The window closes whether or not the next page was accepted.
    CloseLater();
  }
  if (app::HasMarker(*url, L"wd_returnlogin")) CloseLater();
}

void CFormQQLogin::CloseLater() {
  // The page engine is inside its own navigation callback: destroying its
  // view now would pull the engine from under itself.
  Windows().PostMessage(m_hWnd, platform::WM_CLOSE, 0, 0);
}

bool CFormQQLogin::OnLButtonDown(std::uint32_t flags, const platform::Point& point) {
  // The edge test comes first because the title bar and borders reach the window's edges;
  // otherwise a press on the top edge would start a drag.
  if (HandleResizeBorder(point, true)) return true;
  skin::CKXBaseControl* const hit = ControlAt(point);
  if (hit == nullptr) return false;
  if (hit == &m_imgTitleBar || hit == &m_lblCaption) {
    Windows().SendMessage(m_hWnd, platform::WM_SYSCOMMAND, kSysCommandDragMove, 0);
    return true;
  }
  return hit->OnLButtonDown(flags, point);
}

bool CFormQQLogin::OnLButtonUp(std::uint32_t flags, const platform::Point& point) {
  skin::CKXBaseControl* const hit = ControlAt(point);
  if (hit == nullptr) return false;
  hit->OnLButtonUp(flags, point);
  return hit->Click();
}

bool CFormQQLogin::OnMouseMove(std::uint32_t flags, const platform::Point& point) {
  const bool result = CKXForm::OnMouseMove(flags, point);
  HandleResizeBorder(point, false);
  // Measures the client area afresh, so a size changed since the last move reaches the skin and
  // the view.
  LayOut();
  return result;
}

int CFormQQLogin::HandleMessage(platform::WindowHandle window, std::uint32_t message,
                                platform::WParam wParam, platform::LParam lParam) {
  if (CKXForm::HandleMessage(window, message, wParam, lParam) == 0) return 0;
  return static_cast<int>(Windows().DefWindowProc(window, message, wParam, lParam));
}

int CFormQQLogin::PreTranslateMessage(platform::Message& message) {
  if (!forms::IsKeyboardMessage(message.message)) return 0;
  // Observed before the filter, which needs the Control key's current state.
  forms::ControlKey().Observe(message);
  if (!forms::KeyReachesPage(message.message, message.wParam, forms::ControlKey().Down())) return 0;
  return m_view.PreTranslateMessage(&message) != 0 ? 1 : 0;
}
