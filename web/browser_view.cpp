#include "web/browser_view.h"

#include <map>
#include <optional>

#include "app/text.h"
#include "app/url.h"
#include "app/url_rules.h"
#include "platform/messages.h"
#include "platform/window_system.h"

namespace {

// Views by window handle, so the one window procedure of the class reaches
// the view its message is for. UI thread only.
std::map<platform::WindowHandle, CBrowserView*>& ViewsByWindow() {
  static std::map<platform::WindowHandle, CBrowserView*> views;
  return views;
}

// The view whose window is being created: WM_CREATE arrives before
// CreateWindow has returned the handle.
CBrowserView* g_creating = nullptr;

constexpr const wchar_t* kFormContentType = L"Content-Type: application/x-www-form-urlencoded\r\n";

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.rfind(prefix, 0) == 0;
}

constexpr wchar_t kBlankPage[] = L"about:blank";

// What a view may load: http and https, and its own blank page.
bool MayLoad(const std::wstring& url) {
  if (url == kBlankPage) return true;
  const std::optional<app::ParsedUrl> parsed = app::ParsedUrl::Parse(url);
  return parsed && parsed->IsWeb();
}

// The same document: the engine may announce an address it was given with
// a different spelling (case, default port) or without its fragment.
bool SameDocument(const std::wstring& a, const std::wstring& b) {
  if (a == b) return true;
  const std::optional<app::ParsedUrl> left = app::ParsedUrl::Parse(a);
  const std::optional<app::ParsedUrl> right = app::ParsedUrl::Parse(b);
  if (!left || !right) return false;
  return left->scheme == right->scheme && left->host == right->host && left->port == right->port &&
         left->path == right->path && left->hasQuery == right->hasQuery &&
         left->query == right->query;
}

bool IsInputMessage(std::uint32_t message) {
  return (message >= platform::WM_KEYFIRST && message <= platform::WM_KEYLAST) ||
         (message >= platform::WM_MOUSEFIRST && message <= platform::WM_MOUSELAST);
}

}  // namespace

CBrowserView::CBrowserView() = default;

CBrowserView::~CBrowserView() {
  if (m_hWnd != 0) DestroyWindow();
  m_pPage.reset();
}

void CBrowserView::RegisterWindowClass() {
  platform::WindowClass windowClass;
  windowClass.name = kClassName;
  windowClass.doubleClicks = false;
  windowClass.proc = [](platform::WindowHandle window, std::uint32_t message,
                        platform::WParam wParam, platform::LParam lParam) -> platform::LResult {
    CBrowserView* view = nullptr;
    if (const auto found = ViewsByWindow().find(window); found != ViewsByWindow().end()) {
      view = found->second;
    } else if (message == platform::WM_CREATE && g_creating != nullptr) {
      view = g_creating;
    }
    if (view == nullptr) return platform::Windows().DefWindowProc(window, message, wParam, lParam);
    return view->WindowProc(window, message, wParam, lParam);
  };
  // Registering again fails once the class exists; creating the window
  // tells whether it does.
  platform::Windows().RegisterClass(windowClass);
}

platform::WindowHandle CBrowserView::Create(const std::wstring& url, platform::WindowHandle parent,
                                            const platform::Rect& rect) {
  if (m_hWnd != 0) return 0;
  RegisterWindowClass();
  m_rcCreate = rect;
  m_strInitialUrl = url;

  platform::CreateParams params;
  params.className = kClassName;
  params.title = url;
  params.style = platform::WS_CHILD | platform::WS_VISIBLE;
  params.rect = rect;
  params.owner = parent;
  g_creating = this;
  const platform::WindowHandle window = platform::Windows().CreateWindow(params);
  g_creating = nullptr;
  if (window == 0) {
    m_pPage.reset();
    return 0;
  }
  if (!m_pPage) {
    // The page engine could not start: a view without a page is of no use.
    platform::Windows().DestroyWindow(window);
    ViewsByWindow().erase(window);
    m_hWnd = 0;
    return 0;
  }
  m_hWnd = window;
  ViewsByWindow()[window] = this;
  // Nothing dropped on the page may open it.
  m_pPage->SetDropTarget(false);
  return window;
}

platform::LResult CBrowserView::WindowProc(platform::WindowHandle window, std::uint32_t message,
                                           platform::WParam wParam, platform::LParam lParam) {
  switch (message) {
    case platform::WM_CREATE: {
      ViewsByWindow()[window] = this;
      m_hWnd = window;
      // The page is drawn over the view; the view paints nothing under it.
      const std::uint32_t style = platform::Windows().GetStyle(window, platform::GWL_STYLE);
      if ((style & platform::WS_CLIPCHILDREN) == 0) {
        platform::Windows().SetStyle(window, platform::GWL_STYLE,
                                     style | platform::WS_CLIPCHILDREN);
      }
      platform::WebEngine* engine = platform::GetWebEngine();
      if (engine == nullptr) return -1;
      // The page fills the view's own window, so it moves, hides and is
      // destroyed with it.
      m_pPage = engine->CreateView(
          window, platform::Rect{0, 0, m_rcCreate.Width(), m_rcCreate.Height()}, *this);
      if (!m_pPage) return -1;
      if (m_bNoScroll) m_pPage->HideScrollBars();
      // A first address of the web is loaded as Navigate loads it, so its
      // completion is reported; the blank page is only the engine's start.
      if (m_strInitialUrl == kBlankPage) {
        m_pPage->Navigate(m_strInitialUrl, std::string(), std::wstring());
      } else {
        Navigate(m_strInitialUrl, std::string());
      }
      return 0;
    }
    case platform::WM_DESTROY: {
      // The page goes with the window; it stops reporting at once.
      m_pPage.reset();
      ViewsByWindow().erase(window);
      m_hWnd = 0;
      return platform::Windows().DefWindowProc(window, message, wParam, lParam);
    }
    case platform::WM_SETFOCUS:
      if (m_pPage) m_pPage->Focus();
      return 0;
    case platform::WM_MOVE:
    case platform::WM_SIZE:
    case platform::WM_SHOWWINDOW:
      FollowWindow();
      if (message == platform::WM_SHOWWINDOW && m_pPage) m_pPage->Show(wParam != 0);
      return 0;
    case platform::WM_FORWARDMSG: {
      const auto* forwarded = reinterpret_cast<const platform::Message*>(lParam);
      if (forwarded == nullptr || !m_pPage) return 0;
      return m_pPage->TranslateInput(*forwarded) ? 1 : 0;
    }
    default:
      return platform::Windows().DefWindowProc(window, message, wParam, lParam);
  }
}

void CBrowserView::FollowWindow() {
  if (m_hWnd == 0 || !m_pPage) return;
  platform::WindowSystem& windows = platform::Windows();
  const platform::Rect client = windows.GetClientRect(m_hWnd);
  m_pPage->Move(platform::Rect{0, 0, client.Width(), client.Height()});
  m_pPage->Show((windows.GetStyle(m_hWnd, platform::GWL_STYLE) & platform::WS_VISIBLE) != 0);
}

bool CBrowserView::SetWindowPos(platform::InsertAfter insertAfter, std::int32_t x, std::int32_t y,
                                std::int32_t cx, std::int32_t cy, std::uint32_t flags) {
  if (m_hWnd == 0) return false;
  const bool done = platform::Windows().SetWindowPos(m_hWnd, insertAfter, x, y, cx, cy, flags);
  FollowWindow();
  return done;
}

bool CBrowserView::ShowWindow(int command) {
  if (m_hWnd == 0) return false;
  const bool wasVisible = platform::Windows().ShowWindow(m_hWnd, command);
  FollowWindow();
  return wasVisible;
}

void CBrowserView::DestroyWindow() {
  if (m_hWnd == 0) return;
  const platform::WindowHandle window = m_hWnd;
  platform::Windows().DestroyWindow(window);
  // In case the window system did not deliver WM_DESTROY.
  m_pPage.reset();
  ViewsByWindow().erase(window);
  m_hWnd = 0;
}

bool CBrowserView::Navigate(const std::wstring& url, const std::string& postData) {
  if (!MayLoad(url)) return false;
  m_strCurrentUrl = url;
  if (!m_pPage) return false;
  if (postData.empty()) {
    if (!m_pPage->Navigate(url, std::string(), std::wstring())) return false;
  } else {
    m_pPage->Navigate(url, postData, kFormContentType);
  }
  // The engine may have gone while it announced the navigation.
  if (m_pPage) m_pPage->SetSilent(true);
  m_bNavigatePending = true;
  m_pTopFrame = 0;
  return true;
}

std::wstring CBrowserView::GetCurrentUrl() const { return m_strCurrentUrl; }

void CBrowserView::Refresh() {
  if (m_pPage) m_pPage->Reload();
}

platform::LResult CBrowserView::PreTranslateMessage(platform::Message* msg) {
  if (msg == nullptr || m_hWnd == 0 || !IsInputMessage(msg->message)) return 0;
  platform::WindowSystem& windows = platform::Windows();
  // The target must be the view or lie inside it; the depth bound keeps a
  // broken owner chain from looping.
  platform::WindowHandle window = msg->window;
  for (int depth = 0; window != 0 && window != m_hWnd && depth < 64; ++depth) {
    window = windows.GetOwner(window);
  }
  if (window != m_hWnd) return 0;
  return windows.SendMessage(m_hWnd, platform::WM_FORWARDMSG, 0,
                             reinterpret_cast<platform::LParam>(msg));
}

// Page engine events, each turned into the view's handlers.

bool CBrowserView::OnBeforeNavigate(const std::wstring& url, const std::string& postData,
                                    bool userGesture) {
  return OnBeforeNavigate2(url, postData, userGesture);
}

void CBrowserView::OnNewWindow(const std::wstring& url, bool userGesture) {
  // The engine never opens the window, whatever the answers say.
  OnNewWindow2();
  OnNewWindow3(url, userGesture);
}

void CBrowserView::OnLoadCommitted(platform::WebFrame frame, const std::wstring& url) {
  OnNavigateComplete2(frame, url);
}

void CBrowserView::OnLoadFinished(platform::WebFrame frame, const std::wstring& url) {
  OnDocumentComplete(frame, url);
}

void CBrowserView::OnLoadFailed(platform::WebFrame frame, const std::wstring& url,
                                platform::WebLoadStatus status) {
  OnNavigateError(frame, url, status);
}

void CBrowserView::OnTitleChanged(const std::wstring& title) { OnTitleChange(title); }

// The handlers.

bool CBrowserView::OnBeforeNavigate2(const std::wstring& url, const std::string& postData,
                                     bool userGesture) {
  m_bCancelNavigate = false;
  // Script addresses and the blank page are the engine's own business.
  if (StartsWith(url, L"javascript") || StartsWith(url, kBlankPage)) return false;

  m_strCurrentUrl = url;
  m_strPostData = postData;
  // Only the diverted window's own address is diverted: anything the page
  // does in between goes its ordinary way.
  const bool diverted = m_bDivertNext && SameDocument(url, m_strDivertUrl);
  m_bUserGesture = diverted ? m_bDivertGesture : userGesture;
  if (diverted) {
    m_bDivertNext = false;
    m_strDivertUrl.clear();
  }
  if (diverted || app::Contains(url, L".exe")) {
    m_bCancelNavigate = true;
    m_notify.Notify(WN_NAVIGATE_BLOCKED, 0, Self());
  } else {
    m_notify.Notify(WN_BEFORE_NAVIGATE, 0, Self());
  }
  return m_bCancelNavigate;
}

bool CBrowserView::OnNewWindow2() { return m_bBlockNewWindow; }

bool CBrowserView::OnNewWindow3(const std::wstring& url, bool userGesture) {
  const bool cancel = m_bBlockNewWindow;
  // Blank and script windows, other schemes and pages of this machine are
  // dropped: they never reach the view or the outside browser.
  const std::optional<app::ParsedUrl> parsed = app::ParsedUrl::Parse(url);
  if (!parsed || !app::MayDivertNewWindow(*parsed, Hosts())) return true;
  m_bDivertNext = true;
  m_strDivertUrl = url;
  m_bDivertGesture = userGesture;
  if (!Navigate(url, std::string())) {
    m_bDivertNext = false;
    m_strDivertUrl.clear();
  }
  return cancel;
}

const app::Deployment& CBrowserView::Hosts() const {
  return m_pDeployment != nullptr ? *m_pDeployment : app::GetDeployment();
}

void CBrowserView::OnNavigateComplete2(platform::WebFrame frame, const std::wstring& url) {
  if (m_bNavigatePending && url != L"about:blank") {
    m_bNavigatePending = false;
    m_pTopFrame = frame;
    m_notify.Notify(WN_NAVIGATE_COMPLETE, 0, Self());
  }
}

void CBrowserView::OnDocumentComplete(platform::WebFrame frame, const std::wstring&) {
  if (frame != 0 && frame == m_pTopFrame) m_notify.Notify(WN_DOCUMENT_COMPLETE, 0, Self());
  if (m_bNoScroll && m_pPage) m_pPage->HideScrollBars();
}

bool CBrowserView::OnNavigateError(platform::WebFrame, const std::wstring&,
                                   platform::WebLoadStatus status) {
  if (status == platform::WebLoadStatus::Aborted) return false;
  m_notify.Notify(WN_NAVIGATE_ERROR, 0, Self());
  return true;
}

void CBrowserView::OnTitleChange(const std::wstring& text) {
  // Handlers get a pointer valid for the call only; keep our own copy
  // alive for that long whatever they do to the page.
  const std::wstring title = text;
  m_notify.Notify(WN_TITLE_CHANGE, 0, reinterpret_cast<std::intptr_t>(title.c_str()));
}
