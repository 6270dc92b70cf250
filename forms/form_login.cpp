/*
 * Runs the portal's login page inside a colour-keyed window and turns the page's navigations into
 * launcher actions. CreateLogin builds the skin and starts the first load; ShowLoginState shows
 * the window when that load completes or fails. The view's events arrive in OnWebNotify, which has
 * the user name, server id and sign-in addresses read out of the URL. Game entry and sign-in are
 * requested by posted messages, with the address kept in m_strGameUrl or m_strSocialUrl because
 * the message does not carry it. m_bRetried and m_bReturned change how later events are treated.
 */
#include "forms/form_login.h"

#include "app/custom_messages.h"
#include "app/deployment.h"
#include "app/ini.h"
#include "app/text.h"
#include "app/url.h"
#include "app/url_rules.h"
#include "forms/form_support.h"
#include "platform/window_system.h"
#include "skin/image.h"

namespace {

using platform::Rect;
using platform::Windows;

// The mask clears bits 16 to 19, among others, and kStyleAdd sets 17 and 19 again, so those four
// end up the same whatever style the window was created with.
constexpr std::uint32_t kStyleKeep = 0x7F30FF7F;
constexpr std::uint32_t kStyleAdd = 0x000A0000;
constexpr std::uint32_t kSysCommandDragMove = 0xF011;

constexpr Rect kWholeWindow{0, 0, 1325, 800};
constexpr Rect kViewPlaced{542, 202, 542 + 681, 202 + 427};
// Centred on the page area: x 882, y 415 against 882.5 and 415.5 for kViewPlaced. The view covers
// the label while a page shows, and moving the view away uncovers it.
constexpr Rect kStatusBounds{722, 402, 1042, 428};

constexpr wchar_t kCheckingText[] = L"正在检测您的网络环境，请稍后...";
constexpr wchar_t kErrorText[] = L"检测到您的网络异常，点击这里重试！";
// Must occur in kErrorText and not in kCheckingText: the label's click action looks for it to tell
// whether a retry is on offer.
constexpr wchar_t kRetryMarker[] = L"异常";
constexpr wchar_t kExitText[] = L"此操作将退出游戏，是否继续？";

}  // namespace

platform::InsertAfter CFormLogin::TopOrTopMost() const {
  return host_.GetTopMost() == 1 ? platform::InsertAfter::TopMost : platform::InsertAfter::Top;
}

bool CFormLogin::CreateLogin() {
  CreateForm(host_.GetClassName(), host_.GetTitle(), host_.BackdropWindow());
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
  // The page is captured by value because the returned action is run long after this call has
  // ended.
  const auto link = [this](forms::PortalLink page) {
    return [this, page] {
      forms::OpenPortalLink(host_, page);
      return true;
    };
  };
  const forms::ButtonLayout buttons[] = {
      {&m_btnMinimize, 192, 193, 193, Rect{1186, 119, 1213, 148},
       [this] {
         Minimize();
         return true;
       }},
      {&m_btnClose, 188, 189, 189, Rect{1212, 119, 1248, 153},
       [this] {
         AskExit();
         return true;
       }},
      {&m_btnOfficialSite, 194, 195, 195, Rect{550, 163, 616, 185},
       link(forms::PortalLink::OfficialSite)},
      {&m_btnTopUp, 198, 199, 199, Rect{687, 164, 753, 186}, link(forms::PortalLink::TopUp)},
      {&m_btnCustomerService, 200, 201, 201, Rect{992, 163, 1058, 185},
       link(forms::PortalLink::CustomerService)},
      {&m_btnForum, 190, 191, 191, Rect{1115, 162, 1181, 184}, link(forms::PortalLink::Forum)},
  };
  for (const forms::ButtonLayout& layout : buttons) forms::AddButton(*this, layout);

  // The handler and the new-window rule are in place before the view
  // loads the login address, its one first page.
  m_view.m_notify.AddHandler(this, &CFormLogin::OnWebNotify);
  m_view.m_bBlockNewWindow = true;
  // The view is made where and as large as the page will show: the window
  // itself stays off every screen until the page has loaded, and a page
  // laid out at its final size paints at once when the window is shown.
  m_view.Create(host_.GetLoginUrl(), m_hWnd, kViewPlaced);
  if (m_view.m_hWnd != 0) windows.SetFocus(m_view.m_hWnd);

  m_lblStatus.SetBounds(kStatusBounds);
  m_lblStatus.SetForeColor(platform::Rgb(255, 255, 0), false);
  m_lblStatus.SetUnderline(1, false);
  m_lblStatus.SetFontSize(26, 0, false);
  m_lblStatus.m_hCursor = platform::Cursor::Hand;
  // The label is a retry link only while it shows the error text.
  m_lblStatus.SetClickAction([this] {
    if (app::Contains(m_lblStatus.GetText(), kRetryMarker)) Retry();
    return true;
  });
  AddControl(&m_lblStatus);
  m_lblStatus.SetText(std::wstring(), false);
  return true;
}

bool CFormLogin::CreateHidden() {
  CreateForm(host_.GetClassName(), host_.GetTitle(), 0);
  if (m_hWnd == 0) return false;
  auto& windows = Windows();
  const std::uint32_t style = windows.GetStyle(m_hWnd, platform::GWL_STYLE);
  windows.SetStyle(m_hWnd, platform::GWL_STYLE, (style & kStyleKeep) | kStyleAdd);
  std::uint32_t exStyle = windows.GetStyle(m_hWnd, platform::GWL_EXSTYLE);
  exStyle &=
      ~(platform::WS_EX_APPWINDOW | platform::WS_EX_WINDOWEDGE | platform::WS_EX_DLGMODALFRAME);
  // A tool window gets no taskbar button, so this one stays out of the player's sight there.
  windows.SetStyle(m_hWnd, platform::GWL_EXSTYLE, exStyle | platform::WS_EX_TOOLWINDOW);
  return true;
}

// The flag goes up before the navigation, so events of this very load already find it. OnWebNotify
// then skips the error panel, the showing of the window and the version check, while addresses are
// still read and a completed document is still reported. Nothing in this class lowers the flag
// again.
void CFormLogin::ReturnToLogin() {
  m_bReturned = true;
  m_view.Navigate(host_.GetLoginUrl(), std::string());
}

void CFormLogin::LoadForwardedPage(const std::wstring& url) { m_view.Navigate(url, std::string()); }

// Chooses what lies in the page area, then centres and shows the window. With a work area of 1920
// by 1040 and a client area of 1325 by 800 the corner goes to (1920 - 1325) / 2 = 297 and (1040 -
// 800) / 2 = 120. After a retry the move is suppressed, so a window the player has dragged stays
// put.
void CFormLogin::ShowLoginState(bool error) {
  auto& windows = Windows();
  std::uint32_t exStyle = windows.GetStyle(m_hWnd, platform::GWL_EXSTYLE);
  exStyle = (exStyle & ~platform::WS_EX_APPWINDOW) | platform::WS_EX_TOOLWINDOW;
  if (host_.GetTopMost() == 1) exStyle |= platform::WS_EX_TOPMOST;
  windows.SetStyle(m_hWnd, platform::GWL_EXSTYLE, exStyle);
  const Rect work = windows.GetWorkArea();
  const Rect client = windows.GetClientRect(m_hWnd);
  if (error) {
    // The view is shrunk to nothing and parked outside the window, not destroyed, so Retry can
    // navigate it and the other branch can put it back.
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
  switch (code) {
    case WN_DOCUMENT_COMPLETE:
      host_.SendActivityReport();
      // The report goes out for each completed document, but the ini value is written only while
      // it is not yet 1.
      if (app::ReadIniInt(L"Common", L"ActiveCount", 0, L"") != 1) {
        app::WriteIniString(L"Common", L"ActiveCount", L"1", L"");
      }
      return;
    case WN_NAVIGATE_ERROR:
      if (m_bReturned) return;
      app::WriteIniString(L"Error", L"ErrorUrl", m_view.GetCurrentUrl(), L"");
      ShowLoginState(true);
      host_.PresentBackdrop(m_bRetried);
      return;
    case WN_BEFORE_NAVIGATE:
      OnBeforeNavigate();
      return;
    case WN_NAVIGATE_COMPLETE:
      if (m_bReturned) return;
      ShowLoginState(false);
      host_.PresentBackdrop(m_bRetried);
      host_.RequestVersionFile();
      return;
    case WN_NAVIGATE_BLOCKED:
      OnNavigateBlocked();
      return;
    default:
      return;
  }
}

// Empties the server id first, so one from an earlier address cannot linger; only a game entry
// that names a server sets it again. The user name keeps its last value when the parameter is
// absent. An address that does not parse or is not a web address stops after the reset.
void CFormLogin::OnBeforeNavigate() {
  m_strLastUrl = m_view.GetCurrentUrl();
  host_.SetServerId(std::wstring());
  const std::optional<app::ParsedUrl> url = app::ParsedUrl::Parse(m_strLastUrl);
  if (!url || !url->IsWeb()) return;
  // The user name is the rest of the address from the parameter on,
  // further parameters included, as the portal has always sent it.
  if (const std::optional<std::wstring> user = url->QueryValueToEnd(L"wd_username")) {
    host_.SetUserName(*user);
  }
  // The load is cancelled and the address kept. The message is posted, not sent, so the view's
  // callback returns before anything acts on it; m_strGameUrl must be set by then.
  if (app::HasMarker(*url, L"wd_entergame")) {
    const std::wstring server = url->QueryValue(L"wd_server").value_or(std::wstring());
    if (!server.empty()) host_.SetServerId(server);
    m_view.m_bCancelNavigate = true;
    m_strGameUrl = m_strLastUrl;
    Windows().PostMessage(m_hWnd, WM_OPEN_GAME, 0, 0);
  }
  if (app::IsWeChatSignIn(*url, app::GetDeployment())) {
    m_strSocialUrl = m_strLastUrl;
    // An lParam of 1 marks the WeChat sign-in; OnNavigateBlocked posts the same message with 0 for
    // an account sign-in.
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
  host_.OpenPageUrlInBrowser(url, m_view.m_bUserGesture);
}

bool CFormLogin::OnLButtonDown(std::uint32_t flags, const platform::Point& point) {
  skin::CKXBaseControl* const hit = ControlAt(point);
  if (hit == nullptr) return false;
  // The picture spans the whole window, so a press beside the buttons and the label falls on it
  // and starts a drag.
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
  return hit->Click();
}

void CFormLogin::Minimize() {
  auto& windows = Windows();
  windows.ShowWindow(host_.BackdropWindow(), platform::SW_MINIMIZE);
  const platform::WindowHandle social = host_.SocialLoginWindow();
  if (social != 0 && windows.IsWindow(social)) windows.ShowWindow(social, platform::SW_MINIMIZE);
}

void CFormLogin::OnMove() {
  const platform::WindowHandle backdrop = host_.BackdropWindow();
  if (backdrop == 0 || m_hWnd == 0) return;
  auto& windows = Windows();
  const platform::Point origin = windows.ClientToScreen(m_hWnd, platform::Point{0, 0});
  // Each window carries the other, so without this test a move would be answered by another move
  // even when the two already coincide.
  if (windows.ClientToScreen(backdrop, platform::Point{0, 0}) == origin) return;
  windows.SetWindowPos(backdrop, platform::InsertAfter::None, origin.x, origin.y, 0, 0,
                       platform::SWP_NOSIZE | platform::SWP_NOZORDER | platform::SWP_NOACTIVATE);
}

// The checking text lacks the marker, so further clicks do nothing until an error brings
// kErrorText back. The view stays parked meanwhile.
void CFormLogin::Retry() {
  m_bRetried = true;
  m_view.Navigate(host_.GetLoginUrl(), std::string());
  m_lblStatus.SetText(kCheckingText, true);
  m_lblStatus.m_hCursor = platform::Cursor::Arrow;
}

void CFormLogin::AskExit() {
  // No is the default button, so a stray Enter does not leave the game.
  const int answer = Windows().MessageBox(m_hWnd, kExitText, forms::kPromptCaption,
                                          platform::MB_YESNO | platform::MB_DEFBUTTON2);
  if (answer == platform::IDYES) CloseForm();
}

int CFormLogin::HandleMessage(platform::WindowHandle window, std::uint32_t message,
                              platform::WParam wParam, platform::LParam lParam) {
  // The base class sees the message first; 0 from it means there is nothing left to do.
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
    // The Control key's state is updated before the filter that depends on it. A key the filter
    // rejects is not offered to the page here.
    forms::ControlKey().Observe(message);
    if (!forms::KeyReachesPage(message.message, message.wParam, forms::ControlKey().Down())) {
      return 0;
    }
    return m_view.PreTranslateMessage(&message) != 0 ? 1 : 0;
  }
  // A press of either button snaps the backdrop to this window's client corner; the 0 below then
  // lets the press go on.
  if (message.message == platform::WM_LBUTTONDOWN || message.message == platform::WM_RBUTTONDOWN) {
    const platform::Point origin = Windows().ClientToScreen(m_hWnd, platform::Point{0, 0});
    Windows().SetWindowPos(
        host_.BackdropWindow(), platform::InsertAfter::None, origin.x, origin.y, 0, 0,
        platform::SWP_NOSIZE | platform::SWP_NOZORDER | platform::SWP_NOACTIVATE);
  }
  return 0;
}
