#include "forms/form_login.h"

#include "app/custom_messages.h"
#include "app/deployment.h"
#include "app/ini.h"
#include "app/module/global_module.h"
#include "app/text.h"
#include "app/url.h"
#include "app/url_rules.h"
#include "forms/form_qq_login.h"
#include "forms/form_support.h"
#include "platform/window_system.h"
#include "skin/form_back.h"
#include "skin/image.h"

namespace {

using forms::Contains;
using platform::Rect;
using platform::Windows;

constexpr std::uint32_t kStyleKeep = 0x7F30FF7F;
constexpr std::uint32_t kStyleAdd = 0x000A0000;
constexpr std::uint32_t kSysCommandDragMove = 0xF011;

constexpr Rect kWholeWindow{0, 0, 1325, 800};
constexpr Rect kViewParked{-1000, -1000, 0, 0};
constexpr Rect kViewPlaced{542, 202, 542 + 681, 202 + 427};
constexpr Rect kStatusBounds{722, 402, 1042, 428};

constexpr wchar_t kCheckingText[] = L"正在检测您的网络环境，请稍后...";
constexpr wchar_t kErrorText[] = L"检测到您的网络异常，点击这里重试！";
constexpr wchar_t kRetryMarker[] = L"异常";
constexpr wchar_t kExitText[] = L"此操作将退出游戏，是否继续？";

struct ButtonLayout {
  skin::CKXButton CFormLogin::*button;
  int normal, hover, pressed;
  Rect bounds;
};

constexpr ButtonLayout kButtons[] = {
    {&CFormLogin::m_btnMinimize, 192, 193, 193, {1186, 119, 1213, 148}},
    {&CFormLogin::m_btnClose, 188, 189, 189, {1212, 119, 1248, 153}},
    {&CFormLogin::m_btnOfficialSite, 194, 195, 195, {550, 163, 616, 185}},
    {&CFormLogin::m_btnTopUp, 198, 199, 199, {687, 164, 753, 186}},
    {&CFormLogin::m_btnCustomerService, 200, 201, 201, {992, 163, 1058, 185}},
    {&CFormLogin::m_btnForum, 190, 191, 191, {1115, 162, 1181, 184}},
};

platform::InsertAfter TopOrTopMost() {
  return Module().GetTopMost() == 1 ? platform::InsertAfter::TopMost : platform::InsertAfter::Top;
}

}  // namespace

bool CFormLogin::CreateLogin() {
  CGlobalModule& module = Module();
  CreateForm(module.GetClassName(), module.GetTitle(), module.Backdrop().GetHwnd());
  if (m_hWnd == 0) return true;
  auto& windows = Windows();
  const std::uint32_t style = windows.GetStyle(m_hWnd, platform::GWL_STYLE);
  windows.SetStyle(m_hWnd, platform::GWL_STYLE, (style & kStyleKeep) | kStyleAdd);
  // Pixels of exactly the key colour are invisible and let the mouse through
  // to the backdrop, which carries this window when it is dragged.
  windows.SetStyle(m_hWnd, platform::GWL_EXSTYLE,
                   windows.GetStyle(m_hWnd, platform::GWL_EXSTYLE) | platform::WS_EX_LAYERED);
  windows.SetColorKey(m_hWnd, skin::kColorKey);

  forms::LoadPicture(m_imgBackground, 183);
  m_imgBackground.m_bBlend = false;
  m_imgBackground.m_rcMargins = Rect{5, 5, 5, 5};
  m_imgBackground.SetBounds(kWholeWindow);
  AddControl(&m_imgBackground);
  for (const ButtonLayout& layout : kButtons) {
    skin::CKXButton& button = this->*layout.button;
    button.LoadStateImages(layout.normal, layout.hover, layout.pressed);
    button.SetBounds(layout.bounds);
    button.m_hCursor = platform::Cursor::Hand;
    AddControl(&button);
  }

  m_view.Create(L"about:blank", m_hWnd, kViewParked);
  m_view.m_notify.AddHandler(this, &CFormLogin::OnWebNotify);
  m_view.m_bBlockNewWindow = true;
  m_view.Navigate(module.GetLoginUrl(), std::string());
  if (m_view.m_hWnd != 0) windows.SetFocus(m_view.m_hWnd);

  m_lblStatus.SetBounds(kStatusBounds);
  m_lblStatus.SetForeColor(platform::Rgb(255, 255, 0), false);
  m_lblStatus.SetUnderline(1, false);
  m_lblStatus.SetFontSize(26, 0, false);
  m_lblStatus.m_hCursor = platform::Cursor::Hand;
  AddControl(&m_lblStatus);
  m_lblStatus.SetText(std::wstring(), false);
  return true;
}

bool CFormLogin::CreateHidden() {
  CreateForm(Module().GetClassName(), Module().GetTitle(), 0);
  if (m_hWnd == 0) return false;
  auto& windows = Windows();
  const std::uint32_t style = windows.GetStyle(m_hWnd, platform::GWL_STYLE);
  windows.SetStyle(m_hWnd, platform::GWL_STYLE, (style & kStyleKeep) | kStyleAdd);
  std::uint32_t exStyle = windows.GetStyle(m_hWnd, platform::GWL_EXSTYLE);
  exStyle &=
      ~(platform::WS_EX_APPWINDOW | platform::WS_EX_WINDOWEDGE | platform::WS_EX_DLGMODALFRAME);
  windows.SetStyle(m_hWnd, platform::GWL_EXSTYLE, exStyle | platform::WS_EX_TOOLWINDOW);
  return true;
}

void CFormLogin::ReturnToLogin() {
  m_bReturned = true;
  m_view.Navigate(Module().GetLoginUrl(), std::string());
}

void CFormLogin::ShowLoginState(bool error) {
  auto& windows = Windows();
  std::uint32_t exStyle = windows.GetStyle(m_hWnd, platform::GWL_EXSTYLE);
  exStyle = (exStyle & ~platform::WS_EX_APPWINDOW) | platform::WS_EX_TOOLWINDOW;
  if (Module().GetTopMost() == 1) exStyle |= platform::WS_EX_TOPMOST;
  windows.SetStyle(m_hWnd, platform::GWL_EXSTYLE, exStyle);
  const Rect work = windows.GetWorkArea();
  const Rect client = windows.GetClientRect(m_hWnd);
  if (error) {
    m_view.SetWindowPos(platform::InsertAfter::None, -1000, -1000, 0, 0,
                        platform::SWP_NOZORDER | platform::SWP_NOREDRAW);
    m_lblStatus.SetText(kErrorText, true);
    m_lblStatus.m_hCursor = platform::Cursor::Hand;
  } else {
    m_view.SetWindowPos(platform::InsertAfter::None, kViewPlaced.left, kViewPlaced.top,
                        kViewPlaced.Width(), kViewPlaced.Height(),
                        platform::SWP_NOZORDER | platform::SWP_NOREDRAW);
  }
  std::uint32_t flags = platform::SWP_SHOWWINDOW | platform::SWP_NOREDRAW | platform::SWP_NOSIZE;
  if (m_bRetried) {
    flags |= platform::SWP_NOMOVE;
  } else {
    windows.ShowWindow(m_hWnd, platform::SW_HIDE);
  }
  windows.SetWindowPos(m_hWnd, TopOrTopMost(), (work.right - client.Width()) / 2,
                       (work.bottom - client.Height()) / 2, 0, 0, flags);
  windows.ShowWindow(m_hWnd, platform::SW_SHOWNORMAL);
}

void CFormLogin::OnWebNotify(unsigned code, unsigned, std::intptr_t) {
  CGlobalModule& module = Module();
  switch (code) {
    case WN_DOCUMENT_COMPLETE:
      module.SendActivityReport();
      if (app::ReadIniInt(L"Common", L"ActiveCount", 0, L"") != 1) {
        app::WriteIniString(L"Common", L"ActiveCount", L"1", L"");
      }
      return;
    case WN_NAVIGATE_ERROR:
      if (m_bReturned) return;
      app::WriteIniString(L"Error", L"ErrorUrl", m_view.GetCurrentUrl(), L"");
      ShowLoginState(true);
      skin::PresentBackdrop(module.Backdrop(), m_bRetried, module.GetTopMost());
      return;
    case WN_BEFORE_NAVIGATE:
      OnBeforeNavigate();
      return;
    case WN_NAVIGATE_COMPLETE:
      if (m_bReturned) return;
      ShowLoginState(false);
      skin::PresentBackdrop(module.Backdrop(), m_bRetried, module.GetTopMost());
      module.RequestVersionFile();
      return;
    case WN_NAVIGATE_BLOCKED:
      OnNavigateBlocked();
      return;
    default:
      return;
  }
}

void CFormLogin::OnBeforeNavigate() {
  CGlobalModule& module = Module();
  m_strLastUrl = m_view.GetCurrentUrl();
  module.m_strServerId.clear();
  const std::optional<app::ParsedUrl> url = app::ParsedUrl::Parse(m_strLastUrl);
  if (!url || !url->IsWeb()) return;
  // The user name is the rest of the address from the parameter on,
  // further parameters included, as the portal has always sent it.
  if (const std::optional<std::wstring> user = url->QueryValueToEnd(L"wd_username")) {
    module.m_strUserName = *user;
  }
  if (app::HasMarker(*url, L"wd_entergame")) {
    const std::wstring server = url->QueryValue(L"wd_server").value_or(std::wstring());
    if (!server.empty()) module.m_strServerId = server;
    m_view.m_bCancelNavigate = true;
    m_strGameUrl = m_strLastUrl;
    Windows().PostMessage(m_hWnd, WM_OPEN_GAME, 0, 0);
  }
  if (app::IsWeChatSignIn(*url, app::GetDeployment())) {
    m_strSocialUrl = m_strLastUrl;
    Windows().PostMessage(m_hWnd, WM_OPEN_SOCIAL_LOGIN, 0, 1);
  }
}

void CFormLogin::OnNavigateBlocked() {
  const std::wstring url = m_view.GetCurrentUrl();
  const std::optional<app::ParsedUrl> parsed = app::ParsedUrl::Parse(url);
  if (parsed && app::IsAccountSignIn(*parsed, app::GetDeployment())) {
    m_view.m_bCancelNavigate = true;
    m_strSocialUrl = url;
    Windows().PostMessage(m_hWnd, WM_OPEN_SOCIAL_LOGIN, 0, 0);
    return;
  }
  Module().OpenPageUrlInBrowser(url, m_view.m_bUserGesture);
}

bool CFormLogin::OnLButtonDown(std::uint32_t flags, const platform::Point& point) {
  skin::CKXBaseControl* const hit = ControlAt(point);
  if (hit == nullptr) return false;
  if (hit == &m_imgBackground) {
    Windows().SendMessage(m_hWnd, platform::WM_SYSCOMMAND, kSysCommandDragMove, 0);
    return true;
  }
  return hit->OnLButtonDown(flags, point);
}

bool CFormLogin::OnLButtonUp(std::uint32_t flags, const platform::Point& point) {
  skin::CKXBaseControl* const hit = ControlAt(point);
  if (hit == nullptr) return false;
  hit->OnLButtonUp(flags, point);
  CGlobalModule& module = Module();
  if (hit == &m_btnMinimize) {
    Windows().ShowWindow(module.Backdrop().GetHwnd(), platform::SW_MINIMIZE);
    CFormQQLogin* const social = module.SocialLogin();
    if (social != nullptr && social->GetHwnd() != 0 && Windows().IsWindow(social->GetHwnd())) {
      Windows().ShowWindow(social->GetHwnd(), platform::SW_MINIMIZE);
    }
    return true;
  }
  if (hit == &m_btnClose) {
    AskExit();
    return true;
  }
  if (hit == &m_btnOfficialSite) {
    forms::OpenPortalLink(forms::PortalLink::OfficialSite);
    return true;
  }
  if (hit == &m_btnTopUp) {
    forms::OpenPortalLink(forms::PortalLink::TopUp);
    return true;
  }
  if (hit == &m_btnCustomerService) {
    forms::OpenPortalLink(forms::PortalLink::CustomerService);
    return true;
  }
  if (hit == &m_btnForum) {
    forms::OpenPortalLink(forms::PortalLink::Forum);
    return true;
  }
  if (hit == &m_lblStatus) {
    if (Contains(m_lblStatus.GetText(), kRetryMarker)) Retry();
    return true;
  }
  return false;
}

void CFormLogin::OnMove() {
  const platform::WindowHandle backdrop = Module().Backdrop().GetHwnd();
  if (backdrop == 0 || m_hWnd == 0) return;
  auto& windows = Windows();
  const platform::Point origin = windows.ClientToScreen(m_hWnd, platform::Point{0, 0});
  if (windows.ClientToScreen(backdrop, platform::Point{0, 0}) == origin) return;
  windows.SetWindowPos(backdrop, platform::InsertAfter::None, origin.x, origin.y, 0, 0,
                       platform::SWP_NOSIZE | platform::SWP_NOZORDER | platform::SWP_NOACTIVATE);
}

void CFormLogin::Retry() {
  m_bRetried = true;
  m_view.Navigate(Module().GetLoginUrl(), std::string());
  m_lblStatus.SetText(kCheckingText, true);
  m_lblStatus.m_hCursor = platform::Cursor::Arrow;
}

void CFormLogin::AskExit() {
  const int answer = Windows().MessageBox(m_hWnd, kExitText, forms::kPromptCaption,
                                          platform::MB_YESNO | platform::MB_DEFBUTTON2);
  if (answer == platform::IDYES) CloseForm();
}

int CFormLogin::HandleMessage(platform::WindowHandle window, std::uint32_t message,
                              platform::WParam wParam, platform::LParam lParam) {
  if (CKXForm::HandleMessage(window, message, wParam, lParam) == 0) return 0;
  auto& windows = Windows();
  switch (message) {
    case platform::WM_DESTROY:
      windows.PostQuitMessage(0);
      return 0;
    case WM_CLOSE_LOGIN:
      CloseForm();
      return 0;
    case WM_ASK_EXIT:
      if (windows.MessageBox(m_hWnd, kExitText, forms::kPromptCaption,
                             platform::MB_YESNO | platform::MB_DEFBUTTON2) == platform::IDYES) {
        windows.PostQuitMessage(0);
        CloseForm();
      }
      return 0;
    default:
      return static_cast<int>(windows.DefWindowProc(window, message, wParam, lParam));
  }
}

int CFormLogin::PreTranslateMessage(platform::Message& message) {
  if (forms::IsKeyboardMessage(message.message)) {
    forms::ControlKey().Observe(message);
    if (!forms::KeyReachesPage(message.message, message.wParam, forms::ControlKey().Down())) {
      return 0;
    }
    return m_view.PreTranslateMessage(&message) != 0 ? 1 : 0;
  }
  if (message.message == platform::WM_LBUTTONDOWN || message.message == platform::WM_RBUTTONDOWN) {
    const platform::Point origin = Windows().ClientToScreen(m_hWnd, platform::Point{0, 0});
    Windows().SetWindowPos(
        Module().Backdrop().GetHwnd(), platform::InsertAfter::None, origin.x, origin.y, 0, 0,
        platform::SWP_NOSIZE | platform::SWP_NOZORDER | platform::SWP_NOACTIVATE);
  }
  return 0;
}
