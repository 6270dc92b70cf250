/*
 * Runs the game window: a title bar drawn from pictures above a web view that shows the game's
 * page. CreateGame builds the controls and starts the page, LayOut places them from the client
 * size, and OnSize calls it again after a resize. Mouse messages are sent to the control under the
 * pointer, and the view reports back through OnWebNotify. Work that must not finish where it
 * starts comes back through the message queue: closing on a page's request, and the end of the
 * cache thread. m_hWnd being 0 means there is no window, and several methods then do nothing.
 */
#include "forms/form_game.h"

#include <optional>
#include <utility>

#include "app/custom_messages.h"
#include "app/shell_services.h"
#include "app/url.h"
#include "app/url_rules.h"
#include "forms/autorun.h"
#include "forms/form_support.h"
#include "platform/window_system.h"
#include "res/resources.h"
#include "skin/image.h"

namespace {

using platform::Rect;
using platform::Windows;

constexpr std::uint32_t kStyleKeep = 0xFF3AFFFF;
constexpr std::uint32_t kStyleAdd = 0x000A0000;
constexpr std::uint32_t kSysCommandDragMove = 0xF011;
constexpr int kTitleHeight = 27;
constexpr int kAppIcon = 151;
constexpr int kSettingsMenu = 149;
constexpr int kTrayMenu = 156;

constexpr wchar_t kCloseText[] = L"正在游戏中，确认退出？";
constexpr wchar_t kTrayExitText[] = L"此操作将退出游戏，是否继续？";
constexpr wchar_t kCacheClearedText[] = L"缓存清理完毕！";

// The image's size, or the given size when the picture is missing.
int WidthOf(const skin::CKXButton& button, int fallback) {
  return button.GetImageWidth() > 0 ? button.GetImageWidth() : fallback;
}
int HeightOf(const skin::CKXButton& button, int fallback) {
  return button.GetImageHeight() > 0 ? button.GetImageHeight() : fallback;
}

// The first submenu of menu resource `id`, empty when there is none.
std::vector<platform::MenuItem> FirstSubmenu(int id) {
  std::vector<platform::MenuItem> menu = res::LoadMenu(id);
  // The submenu is moved out of the local menu, which is dropped on return. The callers take an
  // empty result as having no menu to show.
  for (platform::MenuItem& item : menu) {
    if (!item.children.empty()) return std::move(item.children);
  }
  return {};
}

}  // namespace

// Waits for a cache cleaning still under way, since destroying a joinable std::thread would
// terminate the program. The form can therefore take as long to go as the cleaning takes.
CFormGame::~CFormGame() {
  if (m_cleanThread.joinable()) m_cleanThread.join();
}

bool CFormGame::CreateGame(const std::wstring& url) {
  CreateForm(host_.GetClassName(), host_.GetTitle(), 0);
  if (m_hWnd == 0) return true;
  auto& windows = Windows();
  const std::uint32_t style = windows.GetStyle(m_hWnd, platform::GWL_STYLE);
  // The mask clears the bits 0x00C50000 and the second constant sets 0x000A0000; the other style
  // bits stay as CreateForm left them.
  windows.SetStyle(m_hWnd, platform::GWL_STYLE, (style & kStyleKeep) | kStyleAdd);

  forms::LoadPicture(m_imgTitleBar, 219);
  AddControl(&m_imgTitleBar);
  // Makes the action of a button that opens a portal page. The page is copied into the inner
  // function, because that runs on a click, when this parameter no longer exists.
  const auto link = [this](forms::PortalLink page) {
    return [this, page] {
      forms::OpenPortalLink(host_, page);
      return true;
    };
  };
  // The title bar lays the buttons out to the window's width.
  const forms::ButtonLayout buttons[] = {
      {&m_btnMinimize, 207, 208, 208, std::nullopt,
       [this] {
         Windows().ShowWindow(m_hWnd, platform::SW_MINIMIZE);
         return true;
       }},
      {&m_btnClose, 186, 187, 187, std::nullopt,
       [this] {
         // Answering no leaves before CloseForm, so the game goes on.
         if (!AskExit(kCloseText)) return false;
         CloseForm();
         return true;
       }},
      {&m_btnMaxRestore, 205, 206, 206, std::nullopt,
       [this] {
         ToggleMaximized();
         return true;
       }},
      {&m_btnTray, 184, 185, 185, std::nullopt,
       [this] {
         HideToTray();
         return true;
       }},
      {&m_btnSettings, 217, 218, 218, std::nullopt, [this] { return ShowSettingsMenu(); }},
      {&m_btnForum, 202, 203, 203, std::nullopt, link(forms::PortalLink::Forum)},
      {&m_btnOfficialSite, 211, 212, 212, std::nullopt, link(forms::PortalLink::OfficialSite)},
      {&m_btnTopUp, 213, 214, 214, std::nullopt, link(forms::PortalLink::TopUp)},
      {&m_btnCustomerService, 215, 216, 216, std::nullopt,
       link(forms::PortalLink::CustomerService)},
  };
  for (const forms::ButtonLayout& layout : buttons) forms::AddButton(*this, layout);
  skin::LoadPngResource(m_btnMaxRestore.m_imgCheckedNormal, 209);
  skin::LoadPngResource(m_btnMaxRestore.m_imgCheckedHover, 210);
  skin::LoadPngResource(m_btnMaxRestore.m_imgCheckedPressed, 210);
  if (m_btnMaxRestore.m_bChecked) {
    m_btnMaxRestore.m_bChecked = false;
    m_btnMaxRestore.SetState(skin::STATE_REFRESH, true);
  }
  forms::LoadPicture(m_imgIcon, 204);
  AddControl(&m_imgIcon);
  AddControl(&m_lblCaption);
  m_lblCaption.SetText(forms::kGameName, true);
  m_lblCaption.SetForeColor(platform::Rgb(255, 255, 0), true);

  // This place is provisional: LayOut stretches the view over the whole area below the title bar.
  m_view.Create(L"about:blank", m_hWnd, Rect{308, 170, 910, 547});
  // The handler is added before Navigate, so notifications from the first page reach this form.
  m_view.m_notify.AddHandler(this, &CFormGame::OnWebNotify);
  m_view.m_bBlockNewWindow = true;
  m_view.Navigate(url, std::string());
  return true;
}

void CFormGame::LayOut() {
  if (m_hWnd == 0) return;
  const Rect client = Windows().GetClientRect(m_hWnd);
  const int w = client.Width();
  const int h = client.Height();
  // The picture's height decides where the view begins, so a taller title bar picture moves the
  // page down without further changes.
  const int title =
      m_imgTitleBar.GetImageHeight() > 0 ? m_imgTitleBar.GetImageHeight() : kTitleHeight;
  m_imgTitleBar.SetBounds(Rect{0, 0, w, title});

  int right = w;
  // Placed from the right edge inwards, each touching the one before. With pictures 27 wide in a
  // client 1000 wide, close spans 973 to 1000, maximise 946 to 973, and the tray button ends the
  // row at 892.
  for (skin::CKXButton* button : {&m_btnClose, &m_btnMaxRestore, &m_btnMinimize, &m_btnTray}) {
    const int left = right - WidthOf(*button, 27);
    button->SetBounds(Rect{left, 1, right, 1 + HeightOf(*button, 27)});
    right = left;
  }
  // The second group starts 20 further left and keeps gaps of 5. Going on from 892 with pictures
  // 38 wide, settings spans 834 to 872 and customer service 791 to 829.
  right -= 20;
  for (skin::CKXButton* button :
       {&m_btnSettings, &m_btnCustomerService, &m_btnForum, &m_btnOfficialSite, &m_btnTopUp}) {
    const int left = right - WidthOf(*button, 38);
    button->SetBounds(Rect{left, 5, right, 5 + HeightOf(*button, 18)});
    right = left - 5;
  }
  const int iconWidth = m_imgIcon.GetImageWidth() > 0 ? m_imgIcon.GetImageWidth() : 24;
  const int iconHeight = m_imgIcon.GetImageHeight() > 0 ? m_imgIcon.GetImageHeight() : 24;
  // The bottom edge works out as iconHeight itself, so an icon 24 high is given the rows 2 to 24,
  // which is 22 pixels.
  m_imgIcon.SetBounds(Rect{5, 2, 5 + iconWidth, 2 + iconHeight - 2});
  const int captionLeft = m_imgIcon.GetBounds().right + 10;
  m_lblCaption.SetBounds(Rect{captionLeft, 5, captionLeft + 300, 25});

  // The view takes what the title bar leaves: in a client 768 high with a title of 27, it starts
  // at 27 and is 741 high.
  m_view.SetWindowPos(platform::InsertAfter::None, 0, title, w, h - title,
                      platform::SWP_NOZORDER | platform::SWP_SHOWWINDOW);
  Windows().Invalidate(m_hWnd, Rect{});
  Windows().UpdateWindow(m_hWnd);
}

// Shared by Maximize and Restore, which check the window first; this method does not. LayOut is
// called directly, so the controls are placed even if the move brings no size message.
void CFormGame::PlaceAndShow(int x, int y, int width, int height) {
  auto& windows = Windows();
  windows.SetWindowPos(m_hWnd, platform::InsertAfter::Top, x, y, width, height,
                       platform::SWP_SHOWWINDOW);
  LayOut();
  windows.ShowWindow(m_hWnd, platform::SW_SHOWNORMAL);
  windows.UpdateWindow(m_hWnd);
}

bool CFormGame::Maximize() {
  if (m_hWnd == 0 || !Windows().IsWindow(m_hWnd)) return false;
  // The whole work area, wherever it starts: a panel at the top or the left
  // keeps its place and the window is not pushed under or past it.
  const Rect work = Windows().GetWorkArea();
  PlaceAndShow(work.left, work.top, work.Width(), work.Height());
  // Set after the placing, because OnSize writes this flag too when the resize reaches it.
  m_bMaximized = true;
  return true;
}

bool CFormGame::Restore() {
  if (m_hWnd == 0 || !Windows().IsWindow(m_hWnd)) return false;
  const Rect work = Windows().GetWorkArea();
  // Only the size of m_rcBounds is used; the window is centred in the work area. A size of 1000 by
  // 600 in a work area of 1920 by 1040 at 0, 0 goes to 460, 220.
  const int width = m_rcBounds.Width();
  const int height = m_rcBounds.Height();
  PlaceAndShow(work.left + (work.Width() - width) / 2, work.top + (work.Height() - height) / 2,
               width, height);
  m_bMaximized = false;
  return true;
}

void CFormGame::OnSize() {
  CKXForm::OnSize();
  if (m_hWnd == 0) return;
  auto& windows = Windows();
  // A minimised window keeps its size and its layout.
  if ((windows.GetStyle(m_hWnd, platform::GWL_STYLE) & platform::WS_MINIMIZE) != 0) return;
  const Rect client = windows.GetClientRect(m_hWnd);
  const Rect work = windows.GetWorkArea();
  // Only the sizes are compared, so a window that reaches the work area's size in some other way
  // also counts as maximised and can no longer be dragged.
  m_bMaximized = client.Width() == work.Width() && client.Height() == work.Height();
  LayOut();
}

void CFormGame::ToggleMaximized() {
  if (m_btnMaxRestore.m_bChecked != m_bMaximized) {
    m_btnMaxRestore.m_bChecked = m_bMaximized;
    m_btnMaxRestore.SetState(skin::STATE_REFRESH, true);
  }
  if (m_bMaximized) {
    Restore();
  } else {
    Maximize();
  }
}

void CFormGame::OnActivate() { LayOut(); }

void CFormGame::OnWebNotify(unsigned code, unsigned, std::intptr_t lparam) {
  switch (code) {
    case WN_BEFORE_NAVIGATE:
      // Closing destroys the view whose callback is running: close once it
      // has returned.
      if (const std::optional<app::ParsedUrl> url = app::ParsedUrl::Parse(m_view.GetCurrentUrl());
          url && app::HasMarker(*url, L"wd_returnlogin")) {
        // Posted and not sent, so it is handled from the message loop after this callback has
        // ended.
        Windows().PostMessage(m_hWnd, platform::WM_CLOSE, 0, 0);
      }
      return;
    case WN_TITLE_CHANGE: {
      // For this code lparam carries a pointer to the title text; a null pointer clears the
      // caption.
      const auto* title = reinterpret_cast<const wchar_t*>(lparam);
      m_lblCaption.SetText(title == nullptr ? std::wstring() : std::wstring(title), true);
      return;
    }
    case WN_NAVIGATE_BLOCKED:
      host_.OpenPageUrlInBrowser(m_view.GetCurrentUrl(), m_view.m_bUserGesture);
      return;
    default:
      return;
  }
}

// The title bar picture and the caption act as the handle for moving the window; a press on
// another control is passed on to it, and a press on none is left unhandled.
bool CFormGame::OnLButtonDown(std::uint32_t flags, const platform::Point& point) {
  skin::CKXBaseControl* const hit = ControlAt(point);
  if (hit == nullptr) return false;
  if (hit == &m_imgTitleBar || hit == &m_lblCaption) {
    // A maximised window stays where it is, but the press still counts as handled.
    if (!m_bMaximized) {
      Windows().SendMessage(m_hWnd, platform::WM_SYSCOMMAND, kSysCommandDragMove, 0);
    }
    return true;
  }
  return hit->OnLButtonDown(flags, point);
}

bool CFormGame::OnLButtonDblClk(std::uint32_t, const platform::Point& point) {
  skin::CKXBaseControl* const hit = ControlAt(point);
  // Also true when no control was hit, since a null pointer equals neither of the two.
  if (hit != &m_imgTitleBar && hit != &m_lblCaption) return false;
  if (m_bMaximized) {
    Restore();
  } else {
    Maximize();
  }
  return true;
}

bool CFormGame::OnLButtonUp(std::uint32_t flags, const platform::Point& point) {
  skin::CKXBaseControl* const hit = ControlAt(point);
  if (hit == nullptr) return false;
  hit->OnLButtonUp(flags, point);
  // Click comes last because a button's action may close the form; nothing of the form is used
  // here afterwards.
  return hit->Click();
}

bool CFormGame::AskExit(const wchar_t* text) {
  // The second button is the default, so pressing Enter without reading does not leave the game.
  // An answer other than yes counts as no.
  return Windows().MessageBox(m_hWnd, text, forms::kPromptCaption,
                              platform::MB_YESNO | platform::MB_DEFBUTTON2) == platform::IDYES;
}

void CFormGame::HideToTray() {
  platform::TrayIcon icon;
  icon.owner = m_hWnd;
  icon.id = kTrayIconId;
  icon.callbackMessage = WM_TRAY_NOTIFY;
  icon.iconResource = kAppIcon;
  icon.tip = forms::kGameName;
  // The icon is added before the window is hidden, so the result can decide between hiding and
  // minimising. RemoveTrayIcon tests the same flag.
  m_bTrayIcon = Windows().AddTrayIcon(icon);
  // Without a tray to show the icon, a hidden window could never be brought
  // back: minimise it instead.
  Windows().ShowWindow(m_hWnd, m_bTrayIcon ? platform::SW_HIDE : platform::SW_MINIMIZE);
}

void CFormGame::RemoveTrayIcon() {
  if (m_bTrayIcon && m_hWnd != 0) Windows().RemoveTrayIcon(m_hWnd, kTrayIconId);
}

// Reached through WM_TRAY_NOTIFY, the callback message given in HideToTray; its lParam tells which
// mouse message the icon received.
void CFormGame::OnTrayNotify(platform::LParam mouseMessage) {
  switch (static_cast<std::uint32_t>(mouseMessage)) {
    case platform::WM_LBUTTONUP:
    case platform::WM_LBUTTONDBLCLK:
      // The window is shown before the icon goes, so at no point are both out of the user's reach.
      Windows().ShowWindow(m_hWnd, platform::SW_SHOW);
      RemoveTrayIcon();
      return;
    case platform::WM_RBUTTONUP:
      ShowTrayMenu();
      return;
    default:
      return;
  }
}

void CFormGame::ShowTrayMenu() {
  const std::vector<platform::MenuItem> items = FirstSubmenu(kTrayMenu);
  if (items.empty()) return;
  auto& windows = Windows();
  // TPM_RETURNCMD makes the choice the return value, so it is acted on right here and not in
  // HandleMessage.
  const std::uint32_t chosen = windows.TrackPopupMenu(
      items, windows.GetCursorPos(), m_hWnd, platform::TPM_RETURNCMD | platform::TPM_RIGHTBUTTON);
  if (chosen == kCmdTrayOpen) {
    windows.ShowWindow(m_hWnd, platform::SW_SHOWNORMAL);
    RemoveTrayIcon();
    return;
  }
  if (chosen == kCmdTrayExit && AskExit(kTrayExitText)) {
    // The icon is removed while m_hWnd is still valid, as RemoveTrayIcon needs the handle; after
    // CloseForm it might be too late.
    RemoveTrayIcon();
    CloseForm();
  }
}

bool CFormGame::ShowSettingsMenu() {
  std::vector<platform::MenuItem> items = FirstSubmenu(kSettingsMenu);
  if (items.empty()) return false;
  // Read once for both the check mark and the change, so choosing the item reverses the state the
  // user saw in the menu.
  const bool autoRun = forms::IsAutoRunSet();
  for (platform::MenuItem& item : items) {
    if (item.id == kCmdAutoRun) item.checked = autoRun;
  }
  auto& windows = Windows();
  const Rect bounds = m_btnSettings.GetBounds();
  // The button's bounds are in client coordinates while the menu is placed on the screen. Its
  // lower left corner is used, so the menu opens just below the button.
  const platform::Point at = windows.ClientToScreen(m_hWnd, {bounds.left, bounds.bottom});
  switch (windows.TrackPopupMenu(items, at, m_hWnd,
                                 platform::TPM_RETURNCMD | platform::TPM_RIGHTBUTTON)) {
    case kCmdRefresh:
      m_view.Refresh();
      return true;
    case kCmdAutoRun:
      forms::SetAutoRun(!autoRun);
      return true;
    case kCmdClearCache:
      StartCacheCleaning();
      return true;
    default:
      return false;
  }
}

void CFormGame::StartCacheCleaning() {
  // A thread that has finished stays joinable until it is joined, so further requests are ignored
  // until OnCacheCleared has run, not just while files are being removed.
  if (m_cleanThread.joinable()) return;
  const platform::WindowHandle window = m_hWnd;
  // The thread touches nothing of the window but its handle.
  m_cleanThread = std::thread([window] {
    app::ClearUrlCache();
    Windows().PostMessage(window, WM_CACHE_CLEARED, 0, 0);
  });
}

// Runs on the window's thread when the cleaning thread's message arrives. Joining before the
// message box frees m_cleanThread, so a new cleaning could start while the box is still open.
void CFormGame::OnCacheCleared() {
  // The thread has posted its last act; it ends at once.
  if (m_cleanThread.joinable()) m_cleanThread.join();
  Windows().MessageBox(m_hWnd, kCacheClearedText, forms::kPromptCaption, platform::MB_OK);
}

int CFormGame::HandleMessage(platform::WindowHandle window, std::uint32_t message,
                             platform::WParam wParam, platform::LParam lParam) {
  // The base class sees each message first, and 0 from it means the message is finished. What
  // neither it nor the two cases below take goes to the default procedure.
  if (CKXForm::HandleMessage(window, message, wParam, lParam) == 0) return 0;
  if (message == WM_TRAY_NOTIFY) {
    OnTrayNotify(lParam);
    return 0;
  }
  if (message == WM_CACHE_CLEARED) {
    OnCacheCleared();
    return 0;
  }
  return static_cast<int>(Windows().DefWindowProc(window, message, wParam, lParam));
}

// Offers keyboard and mouse messages to the web view before they are dispatched; 1 means the view
// has used the message. Others, such as the form's own tray and cache messages, are not offered.
int CFormGame::PreTranslateMessage(platform::Message& message) {
  const bool keyboard = forms::IsKeyboardMessage(message.message);
  const bool mouse =
      message.message >= platform::WM_MOUSEFIRST && message.message <= platform::WM_MOUSELAST;
  if (!keyboard && !mouse) return 0;
  return m_view.PreTranslateMessage(&message) != 0 ? 1 : 0;
}
