/*
 * Shows the windows of a portable window model as native ones and feeds native input back into it.
 * The model calls the Native overrides to create, place, paint and order windows; WindowProcedure
 * hands incoming messages to OnNative, which mostly posts them to the model's queue instead of
 * acting on them. Calls that change a native window's place, order or activation run inside an
 * Applying scope, so the messages they cause are not reported back as user actions. A hidden
 * helper window receives wake-ups and tray clicks, and lets the model's work continue inside
 * native modal loops.
 */
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shldisp.h>

#include "platform/windows/names_fence.h"

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/ui/dib_surface.h"
#include "platform/win32/ui/popup_menu.h"
#include "platform/win32/ui/win32_window_system.h"
#include "platform/window_model.h"

namespace platform::win32 {
namespace {

class Win32WindowSystem;
// Set by the constructor and cleared by the destructor, for code that holds no pointer to the
// system: the cursor task posted by OnNativeMove, and NativeWindow.
Win32WindowSystem* g_system = nullptr;

// Child windows choose between these two classes because Windows sends double-click messages only
// to classes registered with CS_DBLCLKS. Top-level windows use NamedClass instead.
constexpr const wchar_t* kWindowClass = L"KxWindow";
constexpr const wchar_t* kDoubleClickClass = L"KxWindowDoubleClicks";
constexpr const wchar_t* kHelperClass = L"KxWindowHelper";
// Messages of the helper window: the model has work for the UI thread, and
// a notification-area icon reports the mouse.
constexpr UINT kWakeMessage = WM_APP + 1;
constexpr UINT kTrayMessage = WM_APP + 2;
// Model items run per wake while a native modal loop (a message box, a
// menu) holds the thread; the rest run at the next wake.
constexpr int kItemsPerModalWake = 64;

LRESULT CALLBACK WindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

Rect RectOf(const RECT& r) { return Rect{r.left, r.top, r.right, r.bottom}; }

// Arrow leaves the switch and shares the final return with values the switch does not list.
LPCWSTR CursorId(Cursor cursor) {
  switch (cursor) {
    case Cursor::Arrow:
      break;
    case Cursor::Hand:
      return IDC_HAND;
    case Cursor::SizeWE:
      return IDC_SIZEWE;
    case Cursor::SizeNS:
      return IDC_SIZENS;
    case Cursor::SizeNWSE:
      return IDC_SIZENWSE;
    case Cursor::SizeNESW:
      return IDC_SIZENESW;
  }
  return IDC_ARROW;
}

// The icon of a numeric resource of the executable, or the system's
// application icon. Shared icons belong to the system and are never freed.
HICON LoadIconResource(int id, int size) {
  HICON icon = nullptr;
  if (id != 0) {
    icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id),
                                         IMAGE_ICON, size, size, LR_SHARED));
  }
  // Reached for id 0 and also when the executable has no such icon, so a bad id still shows
  // something.
  if (icon == nullptr) icon = LoadIconW(nullptr, IDI_APPLICATION);
  return icon;
}

// Counts the native calls the backend makes itself, so the notifications
// they send back are not taken for the user's doing.
class Applying {
 public:
  explicit Applying(int& depth) : depth_(depth) { ++depth_; }
  ~Applying() { --depth_; }
  Applying(const Applying&) = delete;
  Applying& operator=(const Applying&) = delete;

 private:
  // A count and not a flag, because scopes nest: NativeVisibility holds one while NativeZOrder
  // opens a second. When the inner one ends the count falls from 2 to 1, and the outer call is
  // still covered.
  int& depth_;
};

// The window model's backend for the Windows desktop. natives_ and byHwnd_ map model handles to
// native windows and back; a model window without an entry is one whose native window could not be
// created, and the Native overrides then do nothing for it.
class Win32WindowSystem final : public WindowModel {
 public:
  static std::unique_ptr<Win32WindowSystem> Open() {
    std::unique_ptr<Win32WindowSystem> system(new Win32WindowSystem());
    // A failed start destroys the object here, so the destructor has to cope with a missing helper
    // window and with classes that were not registered.
    if (!system->Start()) return nullptr;
    return system;
  }

  ~Win32WindowSystem() override {
    CancelPendingTasks();
    // Icons are removed while helper_ still exists, since the shell knows each one by the helper's
    // window handle and its id.
    for (const auto& [key, icon] : tray_) DeleteTrayIcon(icon.nativeId);
    tray_.clear();
    {
      const Applying applying(applying_);
      // Children go with their parents, owned windows with their owners.
      for (const auto& [handle, native] : natives_)
        SetWindowLongPtrW(native->hwnd, GWLP_USERDATA, 0);
      // The user data of all windows is cleared before the first one is destroyed, so
      // WindowProcedure sends the messages of destruction to DefWindowProcW and not into an object
      // being torn down. The IsWindow test skips windows that already went with a parent or owner.
      for (const auto& [handle, native] : natives_) {
        if (::IsWindow(native->hwnd) != FALSE) ::DestroyWindow(native->hwnd);
      }
      natives_.clear();
      byHwnd_.clear();
      if (helper_ != nullptr) ::DestroyWindow(helper_);
    }
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    // A class can be unregistered only once no window of it is left, so this follows the
    // destruction above.
    for (const wchar_t* name : {kWindowClass, kDoubleClickClass, kHelperClass}) {
      UnregisterClassW(name, instance);
    }
    for (const std::wstring& name : namedClasses_) UnregisterClassW(name.c_str(), instance);
    if (g_system == this) g_system = nullptr;
  }

  // Null means that the model window has no native one; callers test for it before any native
  // call.
  HWND Hwnd(WindowHandle handle) const {
    const auto it = natives_.find(handle);
    return it == natives_.end() ? nullptr : it->second->hwnd;
  }

  LRESULT OnNative(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  // WindowSystem operations that need the desktop.
  bool TrackMouse(WindowHandle handle, std::uint32_t flags, std::uint32_t hoverMs) override {
    // Called from another thread, the operation runs itself again on the UI thread, where the
    // model's windows and the native calls belong. The other operations below open the same way.
    if (!IsUiThread()) return OnUiThread([&] { return TrackMouse(handle, flags, hoverMs); });
    Window* window = Find(handle);
    const HWND hwnd = Hwnd(handle);
    if (window == nullptr || hwnd == nullptr) return false;
    const std::uint32_t kinds = flags & (TME_HOVER | TME_LEAVE);
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof(track);
    track.hwndTrack = hwnd;
    if ((flags & TME_CANCEL) != 0) {
      // The model's record of the request is kept in step with the system's; OnNative clears the
      // same bits when a hover or leave arrives.
      window->trackFlags &= ~kinds;
      track.dwFlags = TME_CANCEL | kinds;
      ::TrackMouseEvent(&track);
      return true;
    }
    window->trackFlags |= kinds;
    window->hoverMs = hoverMs == 0 ? HOVER_DEFAULT : hoverMs;
    track.dwFlags = kinds;
    track.dwHoverTime = window->hoverMs;
    // The system reports a leave at once when the pointer is elsewhere.
    return ::TrackMouseEvent(&track) != FALSE;
  }

  void SetCursor(Cursor cursor) override {
    if (!IsUiThread()) return OnUiThread([&] { SetCursor(cursor); });
    // Stamps the choice with the latest mouse move, which tells the task posted by OnNativeMove to
    // leave this cursor alone.
    cursorSerial_ = moveSerial_;
    ApplyCursor(cursor);
  }

  Point GetCursorPos() const override {
    POINT point{};
    ::GetCursorPos(&point);
    return Point{point.x, point.y};
  }

  Rect GetWorkArea() const override {
    // The work area of the primary monitor, where the launcher's windows open.
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    // The origin of the virtual screen lies on the primary monitor. If the monitor query fails,
    // the system-wide work area is tried, and then the full screen size.
    const HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    if (monitor != nullptr && GetMonitorInfoW(monitor, &info) != FALSE) return RectOf(info.rcWork);
    RECT area{};
    if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0) != FALSE) return RectOf(area);
    return Rect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }

  int MessageBox(WindowHandle owner, const std::wstring& text, const std::wstring& caption,
                 std::uint32_t flags) override {
    if (!IsUiThread())
      return OnUiThread([&] { return MessageBox(owner, text, caption, flags); }, IDCANCEL);
    // Only a top-level window can own a dialog, so a child given as owner is replaced by the
    // top-level window above it. A box without an owner is made topmost so that other windows do
    // not hide it.
    const HWND ownerHwnd = Hwnd(TopOf(owner));
    UINT style = flags | MB_SETFOREGROUND;
    if (ownerHwnd == nullptr) style |= MB_TOPMOST;
    int answer = 0;
    {
      const ModalLoop modal(nativeModal_);
      answer = MessageBoxW(ownerHwnd, text.c_str(), caption.c_str(), style);
    }
    if (answer != 0) return answer;
    // No box could be shown: the answer that changes nothing.
    const std::uint32_t kind = flags & 0x0Fu;
    // The low four bits of the flags select the set of buttons, and the fallback must be a button
    // of that set. A Yes/No box that fails to open therefore answers No.
    if (kind == MB_YESNO) return IDNO;
    if (kind == MB_OKCANCEL) return IDCANCEL;
    return IDOK;
  }

  std::uint32_t TrackPopupMenu(const std::vector<MenuItem>& items, Point screen, WindowHandle owner,
                               std::uint32_t flags) override {
    if (!IsUiThread())
      return OnUiThread([&] { return TrackPopupMenu(items, screen, owner, flags); });
    if (items.empty()) return 0;
    const PopupMenu menu(items);
    if (menu.Handle() == nullptr) return 0;
    HWND ownerHwnd = Hwnd(TopOf(owner));
    // The menu needs some window as owner even when the caller names none; the helper takes that
    // part.
    if (ownerHwnd == nullptr) ownerHwnd = helper_;
    {
      // A menu closes on a click elsewhere only while its owner is the
      // foreground window (the case of a menu opened from the tray).
      const Applying applying(applying_);
      ::SetForegroundWindow(ownerHwnd);
    }
    UINT chosen = 0;
    {
      const ModalLoop modal(nativeModal_);
      // TPM_RETURNCMD makes the call return the chosen id, and TPM_NONOTIFY keeps a WM_COMMAND
      // from being sent as well. A menu closed without a choice returns 0, so an item with id 0
      // could not be told from that.
      chosen = static_cast<UINT>(TrackPopupMenuEx(
          menu.Handle(),
          TPM_RETURNCMD | TPM_NONOTIFY | TPM_LEFTALIGN | TPM_TOPALIGN | (flags & TPM_RIGHTBUTTON),
          screen.x, screen.y, ownerHwnd, nullptr));
    }
    // An empty message makes the owner's thread go round its message queue once; without it, a
    // menu opened from the tray can vanish at once the next time it is shown.
    PostMessageW(ownerHwnd, WM_NULL, 0, 0);
    return chosen;
  }

  bool AddTrayIcon(const TrayIcon& icon) override {
    if (!IsUiThread()) return OnUiThread([&] { return AddTrayIcon(icon); });
    const auto key = std::make_pair(icon.owner, icon.id);
    // An icon needs a living owner, and a pair of owner and id can be in use only once.
    if (Find(icon.owner) == nullptr || tray_.contains(key)) return false;
    const Tray entry{nextTrayId_++, icon.callbackMessage, icon.iconResource, icon.tip};
    // The entry is stored only after the shell took the icon, so tray_ holds no icon that was
    // refused here.
    if (!ShowTrayIcon(entry, NIM_ADD)) return false;
    tray_.emplace(key, entry);
    return true;
  }

  bool RemoveTrayIcon(WindowHandle owner, std::uint32_t id) override {
    if (!IsUiThread()) return OnUiThread([&] { return RemoveTrayIcon(owner, id); });
    const auto it = tray_.find(std::make_pair(owner, id));
    if (it == tray_.end()) return false;
    DeleteTrayIcon(it->second.nativeId);
    tray_.erase(it);
    return true;
  }

  bool ToggleDesktop() override {
    if (!IsUiThread()) return OnUiThread([&] { return ToggleDesktop(); });
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    bool toggled = false;
    IShellDispatch4* shell = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_Shell, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                   IID_IShellDispatch4, reinterpret_cast<void**>(&shell)))) {
      toggled = SUCCEEDED(shell->ToggleDesktop());
      shell->Release();
    }
    // Every successful CoInitializeEx needs its own CoUninitialize, including the one that reports
    // COM as already initialised. A thread already set up in another mode gives a failure, and
    // must not be uninitialised here. The shell object is released before this point.
    if (SUCCEEDED(init)) CoUninitialize();
    return toggled;
  }

 protected:
  // The native side of one model window, owned by natives_ under the model's handle.
  struct Native {
    HWND hwnd = nullptr;
    // The per-pixel-alpha content handed to UpdateLayeredWindow.
    DibSurface layered;
    // What the native window was last given, so unchanged shapes are not set again.
    bool colorKeyed = false;
    bool alphaLayered = false;
    // Empty means an unshaped window, which is also how a native window starts out.
    std::optional<Rect> region;
  };

  void NativeCreate(Window& window) override {
    // A child sits directly in its owner. For a top-level window the native owner must itself be
    // top-level, so TopOf climbs out of any child.
    const HWND parent = Hwnd(window.child ? window.owner : TopOf(window.owner));
    if (window.child && parent == nullptr) return;
    DWORD style = WS_CLIPCHILDREN;
    // WS_VISIBLE is left out: the window stays hidden until NativeVisibility shows it.
    style |= window.child ? (platform::WS_CHILD | WS_CLIPSIBLINGS)
                          : (platform::WS_POPUP | platform::WS_SYSMENU | platform::WS_MINIMIZEBOX);
    const Applying applying(applying_);
    // Top-level windows carry their class's own name, by which other
    // programs find them.
    const std::wstring nativeClass =
        window.child ? std::wstring(window.doubleClicks ? kDoubleClickClass : kWindowClass)
                     : NamedClass(window);
    if (nativeClass.empty()) return;
    // Messages sent during this call find no entry in byHwnd_ yet, so OnNative passes them to
    // DefWindowProcW. The last argument is how WindowProcedure learns which system the window
    // belongs to.
    const HWND hwnd = CreateWindowExW(window.child ? 0 : NativeExStyle(window), nativeClass.c_str(),
                                      window.text.c_str(), style, window.rect.left, window.rect.top,
                                      window.rect.Width(), window.rect.Height(), parent, nullptr,
                                      GetModuleHandleW(nullptr), this);
    if (hwnd == nullptr) return;
    auto native = std::make_unique<Native>();
    native->hwnd = hwnd;
    natives_.emplace(window.handle, std::move(native));
    byHwnd_.emplace(hwnd, window.handle);
    if (!window.child && window.iconResource != 0) {
      ::SendMessageW(hwnd, WM_SETICON, ICON_BIG,
                     reinterpret_cast<LPARAM>(
                         LoadIconResource(window.iconResource, GetSystemMetrics(SM_CXICON))));
      ::SendMessageW(hwnd, WM_SETICON, ICON_SMALL,
                     reinterpret_cast<LPARAM>(
                         LoadIconResource(window.iconResource, GetSystemMetrics(SM_CXSMICON))));
    }
    // Brings the extended style and the topmost band in line with the model, now that Hwnd can
    // find the window.
    NativeStyle(window);
  }

  void NativeDestroy(Window& window) override {
    const auto it = natives_.find(window.handle);
    if (it == natives_.end()) return;
    const HWND hwnd = it->second->hwnd;
    // An icon whose window is gone could only post into the void.
    for (auto icon = tray_.begin(); icon != tray_.end();) {
      // The first half of a tray key is the owning window. erase returns the next entry, so the
      // iterator advances by hand only for icons that stay.
      if (icon->first.first != window.handle) {
        ++icon;
        continue;
      }
      DeleteTrayIcon(icon->second.nativeId);
      icon = tray_.erase(icon);
    }
    // Ends a move or size loop that was following this window.
    if (dragLoopWindow_ == window.handle) dragReleased_ = true;
    byHwnd_.erase(hwnd);
    natives_.erase(it);
    // Windows may give the same HWND value to a later window, so an old stack must not be compared
    // with a new one.
    lastStack_.clear();
    const Applying applying(applying_);
    // Both maps and the user data have let go of the window before it is destroyed, so nothing it
    // sends on the way out reaches the model.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    ::DestroyWindow(hwnd);
  }

  void NativeGeometry(Window& window) override {
    const HWND hwnd = Hwnd(window.handle);
    if (hwnd == nullptr) return;
    const Rect& r = window.rect;
    const Applying applying(applying_);
    if (!window.child && ::IsIconic(hwnd) != FALSE) {
      // A minimised window keeps the place it comes back to.
      WINDOWPLACEMENT placement{};
      placement.length = sizeof(placement);
      GetWindowPlacement(hwnd, &placement);
      placement.rcNormalPosition = RECT{r.left, r.top, r.right, r.bottom};
      SetWindowPlacement(hwnd, &placement);
      return;
    }
    ::SetWindowPos(hwnd, nullptr, r.left, r.top, r.Width(), r.Height(),
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
  }

  void NativeVisibility(Window& window) override {
    const HWND hwnd = Hwnd(window.handle);
    if (hwnd == nullptr) return;
    const Applying applying(applying_);
    if (window.child) {
      ::ShowWindow(hwnd, window.visible ? platform::SW_SHOWNA : platform::SW_HIDE);
      return;
    }
    if (!window.visible) {
      ::ShowWindow(hwnd, platform::SW_HIDE);
    } else if (window.iconic) {
      ::ShowWindow(hwnd, SW_SHOWMINNOACTIVE);
    } else if (::IsIconic(hwnd) != FALSE) {
      ::ShowWindow(hwnd, platform::SW_SHOWNOACTIVATE);
      // The model may have moved the window while it was minimised, so its rectangle is applied
      // again after the restore.
      const Rect& r = window.rect;
      ::SetWindowPos(hwnd, nullptr, r.left, r.top, r.Width(), r.Height(),
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    } else {
      ::ShowWindow(hwnd, platform::SW_SHOWNA);
    }
    // Showing a window changes the native order without changing lastStack_, so the record is
    // dropped to force a full restacking.
    lastStack_.clear();
    NativeZOrder();
  }

  void NativeStyle(Window& window) override {
    const HWND hwnd = Hwnd(window.handle);
    if (hwnd == nullptr || window.child) return;
    const Applying applying(applying_);
    const auto current = static_cast<DWORD>(GetWindowLongPtrW(hwnd, platform::GWL_EXSTYLE));
    // These two bits are managed elsewhere: the layered bit by SetLayeredStyle, the topmost bit by
    // SetWindowPos below. Writing the style without them would drop a window's transparency.
    const DWORD kept = current & (platform::WS_EX_LAYERED | platform::WS_EX_TOPMOST);
    const DWORD wanted = NativeExStyle(window) | kept;
    if (wanted != current)
      SetWindowLongPtrW(hwnd, platform::GWL_EXSTYLE, static_cast<LONG_PTR>(wanted));
    const bool topMost = IsTopMostWindow(window);
    // Changing the topmost bit through the style has no effect on the real order; the system moves
    // a window between bands only through SetWindowPos.
    if (topMost != ((current & platform::WS_EX_TOPMOST) != 0)) {
      ::SetWindowPos(hwnd, topMost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                     platform::SWP_NOMOVE | platform::SWP_NOSIZE | platform::SWP_NOACTIVATE |
                         SWP_NOOWNERZORDER);
      lastStack_.clear();
    }
  }

  void NativeTitle(Window& window) override {
    const HWND hwnd = Hwnd(window.handle);
    if (hwnd != nullptr) SetWindowTextW(hwnd, window.text.c_str());
  }

  void NativeZOrder() override {
    std::vector<HWND> stack;
    for (const WindowHandle handle : Stack()) {
      const HWND hwnd = Hwnd(handle);
      // Hidden and minimised windows have no place worth setting, and they join the stack again
      // when NativeVisibility shows them.
      if (hwnd != nullptr && IsWindowVisible(hwnd) != FALSE && ::IsIconic(hwnd) == FALSE) {
        stack.push_back(hwnd);
      }
    }
    // Each raise costs a native call per window, so an unchanged order ends here. Callers that
    // know the native order has drifted clear lastStack_ first.
    if (stack == lastStack_) return;
    lastStack_ = stack;
    const Applying applying(applying_);
    // Raise from the back to the front, so the front window ends on top;
    // each stays in its band (topmost or not).
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
      ::SetWindowPos(*it, HWND_TOP, 0, 0, 0, 0,
                     platform::SWP_NOMOVE | platform::SWP_NOSIZE | platform::SWP_NOACTIVATE |
                         SWP_NOOWNERZORDER);
    }
  }

  void NativeActivate(Window& window) override {
    const HWND hwnd = Hwnd(window.handle);
    // While activatingNatively_ is set, the system has already activated the window and the model
    // is only being told; asking for the foreground again would send the same change round once
    // more.
    if (hwnd == nullptr || activatingNatively_ || IsWindowVisible(hwnd) == FALSE) return;
    {
      const Applying applying(applying_);
      ::SetForegroundWindow(hwnd);
      ::SetFocus(hwnd);
    }
    // Activating raises the window; put the model's order back.
    lastStack_.clear();
    NativeZOrder();
  }

  void NativePresent(Window& window, const Rect& area) override {
    const auto it = natives_.find(window.handle);
    if (it == natives_.end()) return;
    Native& native = *it->second;
    // Per-pixel windows are handed over whole through UpdateLayeredWindow; the changed area
    // matters only for the others.
    if (window.alphaLayered) {
      PresentLayered(window, native);
      return;
    }
    if (area.IsEmpty() || window.buffer.empty()) return;
    const HDC dc = GetDC(native.hwnd);
    if (dc == nullptr) return;
    // Blit always sends the whole back buffer; this clip is what limits the drawing to the changed
    // area.
    IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
    Blit(dc, window);
    ReleaseDC(native.hwnd, dc);
    const RECT drawn{area.left, area.top, area.right, area.bottom};
    // The area is now up to date on screen, so a pending WM_PAINT need not draw it again.
    ValidateRect(native.hwnd, &drawn);
  }

  void NativeShape(Window& window) override {
    const auto it = natives_.find(window.handle);
    if (it == natives_.end() || window.child) return;
    Native& native = *it->second;
    const Applying applying(applying_);
    // A colour key and per-pixel content exclude each other on one native window. PresentLayered
    // undoes the key when a window changes over to per-pixel content.
    if (window.colorKey && !window.alphaLayered) {
      SetLayeredStyle(native, true);
      SetLayeredWindowAttributes(native.hwnd, *window.colorKey, 255, LWA_COLORKEY);
      native.colorKeyed = true;
    }
    if (window.region != native.region) {
      native.region = window.region;
      // A null region handed to SetWindowRgn removes the shape and gives back the full rectangle.
      HRGN region = nullptr;
      if (window.region) {
        const Rect& r = *window.region;
        region = CreateRectRgn(r.left, r.top, r.right, r.bottom);
      }
      // The system owns the region from here.
      SetWindowRgn(native.hwnd, region, TRUE);
    }
  }

  void WaitForWork() override {
    // MWMO_INPUTAVAILABLE returns even for messages that were seen earlier but not removed.
    // Without it the wait could sleep while such messages sit in the queue. No handles are waited
    // for, so work from other threads arrives through the message WakeUi posts.
    MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    PumpNative();
  }

  void WakeUi() override {
    // One wake message at a time is enough: its handler clears the flag
    // before the loop looks at the queue again.
    if (!wakePending_.exchange(true)) PostMessageW(helper_, kWakeMessage, 0, 0);
  }

  // The same pumping as WaitForWork, without the wait.
  void PollNative() override { PumpNative(); }

  // Edge 0 stands for moving the whole window; the WMSZ edge values start at 1.
  void RunMoveLoop(WindowHandle handle, std::uint32_t) override { RunDragLoop(handle, 0); }
  void RunSizeLoop(WindowHandle handle, std::uint32_t edge) override { RunDragLoop(handle, edge); }

 private:
  // One notification-area icon, with all that is needed to add it again after the shell restarts.
  struct Tray {
    UINT nativeId = 0;
    std::uint32_t callbackMessage = 0;
    int iconResource = 0;
    std::wstring tip;
  };

  // Counts the native modal loops (message boxes, menus) running on the UI
  // thread; while one runs, wake messages run the model's work themselves.
  class ModalLoop {
   public:
    explicit ModalLoop(int& depth) : depth_(depth) { ++depth_; }
    ~ModalLoop() { --depth_; }
    ModalLoop(const ModalLoop&) = delete;
    ModalLoop& operator=(const ModalLoop&) = delete;

   private:
    int& depth_;
  };

  Win32WindowSystem() { g_system = this; }

  // Registers the shared classes and creates the helper window. A class that already exists counts
  // as registered, and a failure is reported to Open, which drops the object.
  bool Start() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    const auto registerClass = [instance](const wchar_t* name, UINT style) {
      WNDCLASSEXW cls{};
      cls.cbSize = sizeof(cls);
      cls.style = style;
      cls.lpfnWndProc = WindowProcedure;
      cls.hInstance = instance;
      cls.lpszClassName = name;
      return RegisterClassExW(&cls) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    };
    if (!registerClass(kWindowClass, 0) || !registerClass(kDoubleClickClass, CS_DBLCLKS) ||
        !registerClass(kHelperClass, 0)) {
      return false;
    }
    // A hidden top-level window: it receives the wake and tray messages and
    // owns menus that have no window of their own.
    helper_ = CreateWindowExW(platform::WS_EX_TOOLWINDOW, kHelperClass, L"", platform::WS_POPUP, 0,
                              0, 0, 0, nullptr, nullptr, instance, this);
    // The shell broadcasts this message when its taskbar is created. Broadcasts reach top-level
    // windows only, which is why the helper is an ordinary hidden window and not a message-only
    // one.
    taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
    return helper_ != nullptr;
  }

  // Registers the native class of a top-level window under the name its
  // window class was given, once; empty when the system refuses it.
  std::wstring NamedClass(const Window& window) {
    const std::wstring& name = window.className;
    // A name already in the set needs no second registration. The set also tells the destructor
    // which classes to unregister.
    if (namedClasses_.contains(name)) return name;
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof(cls);
    cls.style = window.doubleClicks ? CS_DBLCLKS : 0;
    cls.lpfnWndProc = WindowProcedure;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = name.c_str();
    if (RegisterClassExW(&cls) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return {};
    namedClasses_.insert(name);
    return name;
  }

  // A window kept off the taskbar gets the tool window style. An owned window normally has no
  // taskbar button, so a listed one asks for it with WS_EX_APPWINDOW; a listed window without an
  // owner gets its button by default.
  DWORD NativeExStyle(const Window& window) const {
    if (!ListedInTaskbar(window)) return platform::WS_EX_TOOLWINDOW;
    return window.owner != 0 ? platform::WS_EX_APPWINDOW : 0;
  }

  // Climbs from a child to the first window that is not one. An unknown handle, or a chain that
  // breaks off, gives 0, for which Hwnd returns null.
  WindowHandle TopOf(WindowHandle handle) const {
    const Window* window = Find(handle);
    while (window != nullptr && window->child) window = Find(window->owner);
    return window == nullptr ? 0 : window->handle;
  }

  // Empties the native queue without waiting. Dispatching leads through WindowProcedure to
  // OnNative, which may post to the model.
  void PumpNative() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE) {
      // The model has its own quit message; a native one ends nothing.
      if (msg.message == platform::WM_QUIT) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  void ApplyCursor(Cursor cursor) {
    // Remembered because Windows asks for the cursor again through WM_SETCURSOR, and OnNative
    // answers with this value.
    currentCursor_ = cursor;
    ::SetCursor(LoadCursorW(nullptr, CursorId(cursor)));
  }

  void SetLayeredStyle(Native& native, bool on) {
    const auto current = static_cast<DWORD>(GetWindowLongPtrW(native.hwnd, platform::GWL_EXSTYLE));
    const DWORD wanted =
        on ? (current | platform::WS_EX_LAYERED) : (current & ~platform::WS_EX_LAYERED);
    if (wanted != current)
      SetWindowLongPtrW(native.hwnd, platform::GWL_EXSTYLE, static_cast<LONG_PTR>(wanted));
  }

  // Hands the window's whole picture to the system, which then composes it with what lies behind;
  // such a window does no drawing in WM_PAINT. An empty picture changes nothing.
  void PresentLayered(const Window& window, Native& native) {
    if (window.child || window.layeredSize.cx <= 0 || window.layeredSize.cy <= 0) return;
    const Applying applying(applying_);
    if (native.colorKeyed) {
      // A window given a colour key takes no per-pixel content until it
      // stops being layered once.
      SetLayeredStyle(native, false);
      native.colorKeyed = false;
    }
    // Must come after the colour key branch, which has just taken the style away, and before
    // UpdateLayeredWindow, which works only on a layered window.
    SetLayeredStyle(native, true);
    native.alphaLayered = true;
    if (!native.layered.Resize(window.layeredSize)) return;
    // PixelView takes a pointer to writable pixels, hence the cast; CopyFrom only reads through
    // it.
    const PixelView content{const_cast<std::uint32_t*>(window.layered.data()),
                            window.layeredSize.cx, window.layeredSize.cy, window.layeredSize.cx};
    native.layered.CopyFrom(content, Rect{0, 0, window.layeredSize.cx, window.layeredSize.cy});
    POINT position{window.rect.left, window.rect.top};
    SIZE size{window.layeredSize.cx, window.layeredSize.cy};
    POINT source{0, 0};
    // A constant alpha of 255 adds no fading of its own, and AC_SRC_ALPHA uses the alpha of each
    // pixel, which must already be multiplied into its colours.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // One call sets position, size and content together, so the window does not appear at a new
    // size with its old picture.
    UpdateLayeredWindow(native.hwnd, nullptr, &position, &size, native.layered.Dc(), &source, 0,
                        &blend, ULW_ALPHA);
  }

  // Draws the back buffer at the client origin, within the device
  // context's clip.
  static void Blit(HDC dc, const Window& window) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = window.bufferSize.cx;
    // The negative height marks the first row of the buffer as the top row of the picture.
    info.bmiHeader.biHeight = -window.bufferSize.cy;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(window.bufferSize.cx),
                      static_cast<DWORD>(window.bufferSize.cy), 0, 0, 0,
                      static_cast<UINT>(window.bufferSize.cy), window.buffer.data(), &info,
                      DIB_RGB_COLORS);
  }

  // Used with NIM_ADD both for a new icon and after a shell restart. The messages go to the
  // helper, which finds the owner through nativeId.
  bool ShowTrayIcon(const Tray& tray, DWORD command) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = helper_;
    data.uID = tray.nativeId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kTrayMessage;
    data.hIcon = LoadIconResource(tray.iconResource, GetSystemMetrics(SM_CXSMICON));
    // The tip is cut to what the field holds, NUL included.
    const std::size_t length = std::min(tray.tip.size(), std::size(data.szTip) - 1);
    // The field holds 128 characters, so a tip of 200 keeps its first 127 and the terminator.
    std::wmemcpy(data.szTip, tray.tip.c_str(), length);
    data.szTip[length] = L'\0';
    return Shell_NotifyIconW(command, &data) != FALSE;
  }

  void DeleteTrayIcon(UINT nativeId) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = helper_;
    data.uID = nativeId;
    Shell_NotifyIconW(NIM_DELETE, &data);
  }

  // Serves the hidden window: wake-ups, mouse reports from tray icons, and the shell's restart
  // notice.
  LRESULT OnHelper(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kWakeMessage) {
      // Cleared before any work runs, so work added from now on posts a wake message of its own
      // and is not missed.
      wakePending_ = false;
      // Outside a modal loop the message has done its job by ending the wait in WaitForWork; the
      // model's own loop takes the work from there.
      if (nativeModal_ == 0) return 0;
      // A native modal loop dispatches only native messages; run the
      // model's work from here so posts, tasks and paints keep going.
      for (int run = 0; run < kItemsPerModalWake; ++run) {
        // A false result means nothing is left to run, and no further wake is needed.
        if (!RunOne(nullptr, true, nullptr)) return 0;
      }
      // The limit was reached with work possibly left, so another wake is posted and the modal
      // loop gets a turn in between. With 150 items waiting, the runs take 64, 64 and 22.
      WakeUi();
      return 0;
    }
    if (message == kTrayMessage) {
      for (const auto& [key, tray] : tray_) {
        if (tray.nativeId != static_cast<UINT>(wParam)) continue;
        // The owner receives its own callback message, with the icon's id as the first parameter
        // and the mouse message, from the low word, as the second.
        PostMessage(key.first, tray.callbackMessage, key.second,
                    static_cast<LParam>(LOWORD(static_cast<DWORD>(lParam))));
        break;
      }
      return 0;
    }
    if (message == taskbarCreated_ && taskbarCreated_ != 0) {
      // A new shell (explorer restarted) shows no icon until told again.
      for (const auto& [key, tray] : tray_) ShowTrayIcon(tray, NIM_ADD);
      return 0;
    }
    return DefWindowProcW(helper_, message, wParam, lParam);
  }

  void OnNativeMove(WindowHandle handle, WPARAM keys, LPARAM position) {
    // Numbers the moves so that a cursor choice can be matched to the move that led to it. This
    // relies on the posted move being handled before the task posted after it.
    const std::uint64_t serial = ++moveSerial_;
    PostMessage(handle, platform::WM_MOUSEMOVE, keys, position);
    // The arrow comes back unless the move's handler chose another cursor.
    PostTask([serial] {
      if (g_system == nullptr) return;
      // For move 7, a handler that called SetCursor left cursorSerial_ at 7, and the cursor stays.
      // If it did not, the serial is at most 6 and the arrow returns.
      if (g_system->cursorSerial_ < serial && g_system->currentCursor_ != Cursor::Arrow) {
        g_system->ApplyCursor(Cursor::Arrow);
      }
    });
  }

  // Tells the model about a change of place or state that it did not ask for. OnNative calls it
  // only outside Applying scopes.
  void OnNativePosition(WindowHandle handle, HWND hwnd) {
    Window* window = Find(handle);
    if (window == nullptr || window->child) return;
    const bool iconic = ::IsIconic(hwnd) != FALSE;
    // A change of the minimised state is reported by itself, without the rectangle, because a
    // minimised window's native rectangle is not its real place.
    if (iconic != window->iconic && window->visible) {
      IconicChangedNatively(handle, iconic);
      return;
    }
    if (iconic) return;
    RECT r{};
    ::GetWindowRect(hwnd, &r);
    // Comparing with the model first keeps a mere change of order, which sends the same message,
    // from being reported as a move.
    if (RectOf(r) != WindowModel::GetWindowRect(handle)) GeometryChangedNatively(handle, RectOf(r));
  }

  void RunDragLoop(WindowHandle handle, std::uint32_t edge);

  // Receives wake and tray messages, and owns menus that have no window.
  HWND helper_ = nullptr;
  UINT taskbarCreated_ = 0;
  std::map<WindowHandle, std::unique_ptr<Native>> natives_;
  // The reverse of natives_; entries are added and removed together, and OnNative ignores windows
  // missing from it.
  std::map<HWND, WindowHandle> byHwnd_;
  // The visible windows in the order last applied, front first; empty forces NativeZOrder to apply
  // it again.
  std::vector<HWND> lastStack_;
  // True from the posting of a wake message until its handler runs; atomic because other threads
  // may wake the UI thread.
  std::atomic<bool> wakePending_{false};
  // Above zero while this code's own native calls are running; activation and position messages
  // are then ignored.
  int applying_ = 0;
  int nativeModal_ = 0;
  bool activatingNatively_ = false;
  Cursor currentCursor_ = Cursor::Arrow;
  std::uint64_t moveSerial_ = 0;
  std::uint64_t cursorSerial_ = 0;
  // The window being moved or sized, 0 when there is none. While it is set, OnNative keeps mouse
  // moves and buttons from the model.
  WindowHandle dragLoopWindow_ = 0;
  // Set by OnNative or NativeDestroy to end the drag loop at its next check.
  bool dragReleased_ = false;
  // The shell tells icons apart by helper window and number, so each icon gets a fresh one; two
  // owners may then use the same id.
  UINT nextTrayId_ = 1;
  std::map<std::pair<WindowHandle, std::uint32_t>, Tray> tray_;
  std::set<std::wstring> namedClasses_;
};

// Translates one native message for the model. Most input is posted to the model's queue and
// answered with 0, so the window's handler runs later from the model's loop. Messages that leave
// the switch get the system's default handling.
LRESULT Win32WindowSystem::OnNative(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (hwnd == helper_ && helper_ != nullptr) return OnHelper(message, wParam, lParam);
  const auto found = byHwnd_.find(hwnd);
  if (found == byHwnd_.end()) return DefWindowProcW(hwnd, message, wParam, lParam);
  const WindowHandle handle = found->second;
  switch (message) {
    case platform::WM_PAINT: {
      PAINTSTRUCT paint;
      // BeginPaint and EndPaint run even when there is nothing to draw, since they mark the area
      // as painted; otherwise WM_PAINT would keep coming back.
      const HDC dc = ::BeginPaint(hwnd, &paint);
      const Window* window = Find(handle);
      if (dc != nullptr && window != nullptr && !window->alphaLayered && !window->buffer.empty()) {
        Blit(dc, *window);
      }
      ::EndPaint(hwnd, &paint);
      return 0;
    }
    case platform::WM_ERASEBKGND:
      // The back buffer covers the whole client area.
      return 1;
    case platform::WM_MOUSEMOVE:
      if (dragLoopWindow_ == 0) OnNativeMove(handle, wParam, lParam);
      return 0;
    case platform::WM_LBUTTONDOWN:
    case platform::WM_LBUTTONUP:
    case platform::WM_LBUTTONDBLCLK:
    case platform::WM_RBUTTONDOWN:
    case platform::WM_RBUTTONUP:
    case platform::WM_RBUTTONDBLCLK: {
      // The left button's messages are numbered 0x0201 to 0x0203 and the right's 0x0204 to 0x0206,
      // so one comparison tells them apart. WM_RBUTTONUP, 0x0205, gives neither left nor down.
      const bool left = message <= platform::WM_LBUTTONDBLCLK;
      const bool down = message != platform::WM_LBUTTONUP && message != platform::WM_RBUTTONUP;
      if (dragLoopWindow_ != 0) {
        // The release that ends a move or size loop belongs to the loop.
        if (left && !down) dragReleased_ = true;
        return 0;
      }
      SetButtonState(left, down);
      PostMessage(handle, message, wParam, lParam);
      return 0;
    }
    case platform::WM_MOUSEWHEEL:
      PostMessage(handle, message, wParam, lParam);
      return 0;
    case platform::WM_MOUSEHOVER:
    case platform::WM_MOUSELEAVE: {
      if (Window* window = Find(handle)) {
        // A hover is reported once and then has to be asked for again, while leave tracking goes
        // on. A leave ends both.
        window->trackFlags &= message == platform::WM_MOUSEHOVER
                                  ? ~platform::TME_HOVER
                                  : ~(platform::TME_HOVER | platform::TME_LEAVE);
      }
      PostMessage(handle, message, wParam, lParam);
      return 0;
    }
    case platform::WM_KEYDOWN:
    case platform::WM_KEYUP:
    case platform::WM_CHAR: {
      // The model keeps its own focus, which can be a window other than the one with the native
      // focus. The receiving window gets the key when the model's focus is empty or gone.
      const WindowHandle focus = FocusedWindow();
      PostMessage(focus != 0 && Find(focus) != nullptr ? focus : handle, message, wParam, lParam);
      return 0;
    }
    case WM_SETCURSOR:
      // Only the client area shows the model's cursor; elsewhere the default handling chooses.
      if (LOWORD(static_cast<DWORD>(lParam)) == HTCLIENT) {
        ::SetCursor(LoadCursorW(nullptr, CursorId(currentCursor_)));
        return TRUE;
      }
      break;
    case platform::WM_ACTIVATE: {
      if (applying_ > 0) return 0;
      if (LOWORD(wParam) != platform::WA_INACTIVE) {
        if (GetForegroundWindow() != handle) {
          // Covers just this call, so that NativeActivate does not ask the system for an
          // activation that has already happened.
          activatingNatively_ = true;
          Activate(handle, true, false);
          activatingNatively_ = false;
        }
      } else if (!byHwnd_.contains(reinterpret_cast<HWND>(lParam)) &&
                 GetForegroundWindow() == handle) {
        // The activation went to another program.
        Activate(handle, false);
      }
      return 0;
    }
    case platform::WM_CLOSE:
      // The window procedure decides.
      PostMessage(handle, platform::WM_CLOSE, 0, 0);
      return 0;
    case platform::WM_SYSCOMMAND: {
      // Windows uses the low four bits of the command for itself, so they are masked off before
      // comparing: 0xF063 becomes 0xF060, which is SC_CLOSE.
      const auto command = static_cast<std::uint32_t>(wParam) & 0xFFF0u;
      if (command == platform::SC_MINIMIZE || command == platform::SC_MAXIMIZE ||
          command == platform::SC_RESTORE || command == platform::SC_CLOSE) {
        PostMessage(handle, platform::WM_SYSCOMMAND, wParam, 0);
        return 0;
      }
      break;
    }
    case WM_WINDOWPOSCHANGED:
      if (applying_ == 0) OnNativePosition(handle, hwnd);
      // Not passing this message on also stops the WM_SIZE and WM_MOVE that the default handling
      // would send.
      return 0;
    case WM_CAPTURECHANGED:
      // Another window took the mouse, so the button's release may never arrive here; the loop
      // ends instead of waiting for it.
      if (dragLoopWindow_ != 0) dragReleased_ = true;
      return 0;
    default:
      // The model's own messages never pass through the native queue, so
      // an application message here came from another program: it reaches
      // the window's procedure only when its class accepts it from outside.
      if (message >= platform::WM_USER && message < 0xC000) {
        const Window* window = Find(handle);
        if (window != nullptr &&
            std::find(window->outsideMessages.begin(), window->outsideMessages.end(), message) !=
                window->outsideMessages.end()) {
          PostMessage(handle, message, wParam, lParam);
        }
        return 0;
      }
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// ---------------------------------------------------------------------------
// Move and size loops: the pointer is followed with the mouse captured until
// the button comes up, while the model's loop keeps running.

void Win32WindowSystem::RunDragLoop(WindowHandle handle, std::uint32_t edge) {
  const Window* window = Find(handle);
  const HWND hwnd = Hwnd(handle);
  // Only one drag loop runs at a time, as its state is held in single fields.
  if (window == nullptr || window->child || hwnd == nullptr || dragLoopWindow_ != 0) return;
  // GetAsyncKeyState reports the physical buttons, so with swapped buttons the user's main button
  // is the right one.
  const int button = GetSystemMetrics(SM_SWAPBUTTON) != 0 ? VK_RBUTTON : VK_LBUTTON;
  const auto held = [button] { return (GetAsyncKeyState(button) & 0x8000) != 0; };
  // A loop asked for after the button came up has nothing to follow.
  if (!held()) return;
  POINT start{};
  ::GetCursorPos(&start);
  dragLoopWindow_ = handle;
  dragReleased_ = false;
  {
    const Applying applying(applying_);
    SetCapture(hwnd);
  }
  const Rect origin = WindowModel::GetWindowRect(handle);
  Rect last = origin;
  // A move follows the pointer at once. Sizing does so only when the user has windows drawn while
  // dragging; otherwise the new size is applied once, on release.
  const bool live = edge == 0 || GetDragFullWindows();
  // The check returns true to end the loop, either because the window is gone or because the
  // button is up.
  RunNestedLoop([&] {
    if (!WindowModel::IsWindow(handle)) return true;
    POINT at{};
    ::GetCursorPos(&at);
    const bool down = !dragReleased_ && held();
    // Offsets are taken from the start of the drag and added to the original rectangle, so
    // rounding or refused steps cannot add up.
    const std::int32_t dx = at.x - start.x;
    const std::int32_t dy = at.y - start.y;
    Rect r = origin;
    if (edge == 0) {
      r = Rect{origin.left + dx, origin.top + dy, origin.right + dx, origin.bottom + dy};
    } else {
      if (edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT) r.left += dx;
      if (edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT) r.right += dx;
      if (edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT) r.top += dy;
      if (edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT)
        r.bottom += dy;
      // Keeps at least one pixel in each direction. With a window from 100 to 300 and its left
      // edge dragged 250 to the right, left would be 350 and is held at 299.
      r.left = std::min(r.left, r.right - 1);
      r.top = std::min(r.top, r.bottom - 1);
    }
    // The step that sees the release still passes here, so the final rectangle is applied even
    // when sizing was not live.
    if (r != last && (live || !down)) {
      last = r;
      SetWindowPos(handle, InsertAfter::None, r.left, r.top, r.Width(), r.Height(),
                   platform::SWP_NOZORDER | platform::SWP_NOACTIVATE |
                       (edge == 0 ? platform::SWP_NOSIZE : 0));
    }
    return !down;
  });
  // Cleared before the capture is given up, so the WM_CAPTURECHANGED that follows is not taken for
  // the end of a running loop.
  dragLoopWindow_ = 0;
  const Applying applying(applying_);
  if (GetCapture() == hwnd) ReleaseCapture();
}

LRESULT CALLBACK WindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Creation hands over the system pointer, stored here for all later messages. Those that arrive
  // earlier, or after the pointer was cleared for destruction, find null and get the default
  // handling.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* system = reinterpret_cast<Win32WindowSystem*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (system == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  return system->OnNative(hwnd, message, wParam, lParam);
}

}  // namespace

std::unique_ptr<WindowSystem> OpenWin32WindowSystem() { return Win32WindowSystem::Open(); }

// Gives 0 both when no window system is open and when the window has no native counterpart.
std::intptr_t NativeWindow(WindowHandle window) {
  return g_system == nullptr ? 0 : reinterpret_cast<std::intptr_t>(g_system->Hwnd(window));
}

}  // namespace platform::win32
