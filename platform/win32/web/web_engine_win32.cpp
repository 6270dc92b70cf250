#include "platform/win32/web/browser_site.h"
// The Windows headers come in through the site's header, before the fence.

#include <algorithm>
#include <utility>

#include "platform/win32/web/web_engine_win32.h"

namespace platform::win32 {
namespace {

constexpr wchar_t kHostClass[] = L"KxWebHost";
// Posted to a host window to close its control once the callback in which
// the owner let go of the view has returned.
constexpr UINT kCloseLater = WM_APP + 0x40;

// The user's own input counts as a gesture while one of this process's
// windows is in front.
bool RecentUserInput() {
  LASTINPUTINFO input{};
  input.cbSize = sizeof(input);
  if (!GetLastInputInfo(&input)) return false;
  DWORD owner = 0;
  GetWindowThreadProcessId(GetForegroundWindow(), &owner);
  return owner == GetCurrentProcessId() && InputIsRecent(GetTickCount(), input.dwTime);
}

// One control in its host window. The site is the control's client site and
// event sink; the host window's user data points at this control while it
// waits to be closed.
class BrowserControl {
 public:
  BrowserControl(HWND host, ComPtr<BrowserSite> site, ComPtr<IWebBrowser2> browser)
      : host_(host), site_(std::move(site)), browser_(std::move(browser)) {}

  // Creates the control in `host` and connects it; null when the system
  // has no browser control or it refuses the site.
  static std::unique_ptr<BrowserControl> Start(HWND host, WebEvents& events) {
    ComPtr<IWebBrowser2> browser;
    if (FAILED(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&browser)))) {
      return nullptr;
    }
    ComPtr<BrowserSite> site;
    site.Attach(new BrowserSite(host, events, &RecentUserInput));
    site->SetTopFrame(browser.Get());
    auto control = std::make_unique<BrowserControl>(host, site, browser);
    if (!control->Connect()) {
      control->Close();
      return nullptr;
    }
    return control;
  }

  BrowserSite& Site() { return *site_.Get(); }
  IWebBrowser2* Browser() { return browser_.Get(); }
  HWND Host() const { return host_; }

  void Resize() {
    if (!browser_) return;
    ComPtr<IOleInPlaceObject> inPlace;
    if (FAILED(browser_.As(&inPlace))) return;
    RECT client{};
    GetClientRect(host_, &client);
    inPlace->SetObjectRects(&client, &client);
  }

  // Disconnects the control and lets it go, then the host window.
  void Close() {
    if (closed_) return;
    closed_ = true;
    site_->Events().Detach();
    if (browser_) {
      if (connection_ && cookie_ != 0) connection_->Unadvise(cookie_);
      connection_.Reset();
      ComPtr<IOleObject> object;
      if (SUCCEEDED(browser_.As(&object))) {
        object->Close(OLECLOSE_NOSAVE);
        object->SetClientSite(nullptr);
      }
      browser_.Reset();
    }
    SetWindowLongPtrW(host_, GWLP_USERDATA, 0);
    if (IsWindow(host_)) DestroyWindow(host_);
  }

 private:
  bool Connect() {
    ComPtr<IOleObject> object;
    if (FAILED(browser_.As(&object))) return false;
    if (FAILED(object->SetClientSite(static_cast<IOleClientSite*>(site_.Get())))) return false;
    RECT client{};
    GetClientRect(host_, &client);
    if (FAILED(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr,
                              static_cast<IOleClientSite*>(site_.Get()), 0, host_, &client))) {
      return false;
    }
    ComPtr<IConnectionPointContainer> points;
    if (FAILED(browser_.As(&points)) ||
        FAILED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, &connection_)) ||
        FAILED(connection_->Advise(static_cast<IDispatch*>(site_.Get()), &cookie_))) {
      return false;
    }
    // The control never offers a page of its own: no dialogs, no drops.
    browser_->put_Silent(VARIANT_TRUE);
    browser_->put_RegisterAsDropTarget(VARIANT_FALSE);
    return true;
  }

  HWND host_;
  ComPtr<BrowserSite> site_;
  ComPtr<IWebBrowser2> browser_;
  ComPtr<IConnectionPoint> connection_;
  DWORD cookie_ = 0;
  bool closed_ = false;
};

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* waiting = reinterpret_cast<BrowserControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == kCloseLater || (message == WM_DESTROY && waiting != nullptr)) {
    if (waiting != nullptr) {
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      waiting->Close();
      delete waiting;
    }
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

bool RegisterHostClass() {
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &HostProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    windowClass.lpszClassName = kHostClass;
    return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

// A byte array holding exactly `bytes`, lower bound 0, as the control takes
// a posted body.
bool PostBody(const std::string& bytes, VARIANT& body) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  if (array == nullptr) return false;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) {
    SafeArrayDestroy(array);
    return false;
  }
  std::copy(bytes.begin(), bytes.end(), static_cast<char*>(data));
  SafeArrayUnaccessData(array);
  body.vt = VT_ARRAY | VT_UI1;
  body.parray = array;
  return true;
}

bool IsKeyMessage(std::uint32_t message) { return message >= WM_KEYFIRST && message <= WM_KEYLAST; }

class Win32WebView : public WebView {
 public:
  explicit Win32WebView(std::unique_ptr<BrowserControl> control) : control_(std::move(control)) {}

  ~Win32WebView() override {
    BrowserSite& site = control_->Site();
    site.Events().Detach();
    if (!site.InCallback()) {
      control_->Close();
      return;
    }
    // Closing the control inside its own callback would pull it from under
    // itself: hide it now, close it when the callback is over.
    const HWND host = control_->Host();
    ShowWindow(host, SW_HIDE);
    BrowserControl* waiting = control_.release();
    SetWindowLongPtrW(host, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(waiting));
    if (!PostMessageW(host, kCloseLater, 0, 0)) {
      SetWindowLongPtrW(host, GWLP_USERDATA, 0);
      waiting->Close();
      delete waiting;
    }
  }

  bool Navigate(const std::wstring& url, const std::string& postBody,
                const std::wstring& headers) override {
    if (!OwnerMayLoad(url)) return false;
    // The control announces the navigation before Navigate2 returns, and
    // the owner may drop this view meanwhile: only these references are
    // used from here on.
    ComPtr<BrowserSite> site(&control_->Site());
    ComPtr<IWebBrowser2> browser(control_->Browser());
    if (!browser) return false;

    VARIANT address;
    VariantInit(&address);
    address.vt = VT_BSTR;
    address.bstrVal = SysAllocStringLen(url.data(), static_cast<UINT>(url.size()));
    VARIANT empty;
    VariantInit(&empty);
    VARIANT body;
    VariantInit(&body);
    VARIANT extra;
    VariantInit(&extra);
    if (!postBody.empty() && !PostBody(postBody, body)) {
      VariantClear(&address);
      return false;
    }
    if (!headers.empty()) {
      extra.vt = VT_BSTR;
      extra.bstrVal = SysAllocStringLen(headers.data(), static_cast<UINT>(headers.size()));
    }
    site->Events().BeginOwnerNavigate(url);
    const HRESULT result = browser->Navigate2(&address, &empty, &empty, &body, &extra);
    site->Events().EndOwnerNavigate();
    VariantClear(&address);
    VariantClear(&body);
    VariantClear(&extra);
    return SUCCEEDED(result);
  }

  std::wstring GetUrl() const override { return control_->Site().Events().Url(); }

  void Reload() override {
    if (IWebBrowser2* browser = control_->Browser()) browser->Refresh();
  }

  void Stop() override {
    if (IWebBrowser2* browser = control_->Browser()) browser->Stop();
  }

  void Move(const Rect& rect) override {
    SetWindowPos(control_->Host(), nullptr, rect.left, rect.top, std::max(0, rect.Width()),
                 std::max(0, rect.Height()), SWP_NOZORDER | SWP_NOACTIVATE);
    control_->Resize();
  }

  void Show(bool visible) override { ShowWindow(control_->Host(), visible ? SW_SHOWNA : SW_HIDE); }

  void Focus() override {
    IWebBrowser2* browser = control_->Browser();
    ComPtr<IOleObject> object;
    if (browser == nullptr || FAILED(browser->QueryInterface(IID_PPV_ARGS(&object)))) return;
    RECT client{};
    GetClientRect(control_->Host(), &client);
    object->DoVerb(OLEIVERB_UIACTIVATE, nullptr, static_cast<IOleClientSite*>(&control_->Site()), 0,
                   control_->Host(), &client);
  }

  void SetSilent(bool silent) override {
    control_->Site().SetSilent(silent);
    if (IWebBrowser2* browser = control_->Browser()) {
      browser->put_Silent(silent ? VARIANT_TRUE : VARIANT_FALSE);
    }
  }

  void SetDropTarget(bool accept) override {
    if (IWebBrowser2* browser = control_->Browser()) {
      browser->put_RegisterAsDropTarget(accept ? VARIANT_TRUE : VARIANT_FALSE);
    }
  }

  void HideScrollBars() override {
    // Later documents ask the host and are told; frames that complete are
    // handled by the site as they do.
    control_->Site().SetScrollBarsHidden();
    if (IWebBrowser2* browser = control_->Browser()) HideDocumentScrollBars(browser);
  }

  bool TranslateInput(const Message& message) override {
    // Keys go to the page's own accelerators (tab order, editing keys) when
    // the keyboard focus is inside the control.
    if (!IsKeyMessage(message.message)) return false;
    IOleInPlaceActiveObject* active = control_->Site().ActiveObject();
    const HWND focus = GetFocus();
    if (active == nullptr || focus == nullptr || !IsChild(control_->Host(), focus)) return false;
    MSG native{};
    native.hwnd = focus;
    native.message = message.message;
    native.wParam = static_cast<WPARAM>(message.wParam);
    native.lParam = static_cast<LPARAM>(message.lParam);
    native.time = static_cast<DWORD>(GetMessageTime());
    return active->TranslateAccelerator(&native) == S_OK;
  }

 private:
  std::unique_ptr<BrowserControl> control_;
};

class WinInetBackedEngine : public Win32WebEngine {
 public:
  explicit WinInetBackedEngine(NativeWindowLookup lookup)
      : lookup_(std::move(lookup)), store_(CreateWinInetStore()) {}

  std::unique_ptr<WebView> CreateView(WindowHandle parent, const Rect& rect,
                                      WebEvents& events) override {
    const HWND parentWindow = lookup_ ? reinterpret_cast<HWND>(lookup_(parent)) : nullptr;
    if (parentWindow == nullptr || !IsWindow(parentWindow) || !RegisterHostClass()) return nullptr;
    const HWND host =
        CreateWindowExW(0, kHostClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, rect.left,
                        rect.top, std::max(0, rect.Width()), std::max(0, rect.Height()),
                        parentWindow, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (host == nullptr) return nullptr;
    std::unique_ptr<BrowserControl> control = BrowserControl::Start(host, events);
    if (!control) {
      DestroyWindow(host);
      return nullptr;
    }
    return std::make_unique<Win32WebView>(std::move(control));
  }

  WebStore& Store() override { return *store_; }

 private:
  NativeWindowLookup lookup_;
  std::unique_ptr<WebStore> store_;
};

}  // namespace

std::unique_ptr<Win32WebEngine> Win32WebEngine::Create(NativeWindowLookup lookup) {
  return std::make_unique<WinInetBackedEngine>(std::move(lookup));
}

}  // namespace platform::win32
