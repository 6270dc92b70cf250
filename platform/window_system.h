// The window layer: top-level and child windows, their message queue and
// loop, painting, shapes, input tracking, cursors, message boxes, menus and
// the tray. Launcher logic talks only to this interface; a backend (GTK on
// Linux, a headless one for tests) implements it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/types.h"

namespace platform {

// A window procedure: handles one message for one window.
using WindowProc = std::function<LResult(WindowHandle, std::uint32_t, WParam, LParam)>;

// The module's message filter: returns true when it consumed the message.
using MessageFilter = std::function<bool(Message&)>;

struct WindowClass {
  std::wstring name;
  WindowProc proc;
  bool doubleClicks = true;  // Quick second presses arrive as WM_LBUTTONDBLCLK.
  int iconResource = 0;      // Numeric resource id of the window icon; 0 = none.
  // Messages other programs may post to windows of this class, found by the
  // class name (a setup program asking the launcher to close). Only messages
  // whose parameters carry no pointers belong here; any other message from
  // outside is dropped.
  std::vector<std::uint32_t> outsideMessages{};
};

struct CreateParams {
  std::wstring className;
  std::wstring title;
  std::uint32_t style = WS_POPUP;
  std::uint32_t exStyle = 0;
  Rect rect;  // Screen position and size (client coordinates of the parent for children).
  WindowHandle owner = 0;  // Owner of a top-level window, parent of a child.
};

enum class Cursor { Arrow, Hand, SizeWE, SizeNS, SizeNWSE, SizeNESW };

// Painting: BeginPaint hands out the window's back buffer, EndPaint presents
// it. The invalid rectangle is the area to repaint; drawing outside it is
// allowed and harmless.
struct PaintTarget {
  PixelView pixels;
  Rect invalid;
};

struct MenuItem {
  std::uint32_t id = 0;  // 0 with an empty text is a separator.
  std::wstring text;
  bool checked = false;
  bool enabled = true;
  std::vector<MenuItem> children;  // A non-empty list makes a submenu.
};

struct TrayIcon {
  WindowHandle owner = 0;
  std::uint32_t id = 0;
  std::uint32_t callbackMessage = 0;
  int iconResource = 0;
  std::wstring tip;
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // Classes and windows.
  virtual bool RegisterClass(const WindowClass& windowClass) = 0;
  // Creates the window hidden (unless WS_VISIBLE) and sends WM_CREATE.
  // Returns 0 on failure.
  virtual WindowHandle CreateWindow(const CreateParams& params) = 0;
  // Sends WM_DESTROY to the window's procedure, then removes the window.
  virtual bool DestroyWindow(WindowHandle window) = 0;
  virtual bool IsWindow(WindowHandle window) const = 0;
  virtual WindowHandle GetOwner(WindowHandle window) const = 0;
  virtual bool SetWindowText(WindowHandle window, const std::wstring& text) = 0;
  virtual std::wstring GetWindowText(WindowHandle window) const = 0;
  virtual std::uint32_t GetStyle(WindowHandle window, int slot) const = 0;
  virtual void SetStyle(WindowHandle window, int slot, std::uint32_t value) = 0;

  // Placement and visibility.
  virtual bool SetWindowPos(WindowHandle window, InsertAfter insertAfter, std::int32_t x,
                            std::int32_t y, std::int32_t cx, std::int32_t cy,
                            std::uint32_t flags) = 0;
  virtual bool ShowWindow(WindowHandle window, int command) = 0;
  virtual bool IsVisible(WindowHandle window) const = 0;
  virtual bool IsIconic(WindowHandle window) const = 0;
  virtual Rect GetWindowRect(WindowHandle window) const = 0;  // Screen coordinates.
  virtual Rect GetClientRect(WindowHandle window) const = 0;  // Origin 0, 0.
  virtual Point ClientToScreen(WindowHandle window, Point point) const = 0;
  virtual Point ScreenToClient(WindowHandle window, Point point) const = 0;
  virtual bool SetForegroundWindow(WindowHandle window) = 0;
  virtual WindowHandle GetForegroundWindow() const = 0;
  virtual WindowHandle SetFocus(WindowHandle window) = 0;
  virtual Rect GetWorkArea() const = 0;

  // Painting. Invalidate marks an area (empty rect = whole client area) and
  // queues WM_PAINT; UpdateWindow paints a pending invalid area now; Redraw
  // invalidates and paints synchronously before returning.
  virtual void Invalidate(WindowHandle window, const Rect& rect) = 0;
  virtual void UpdateWindow(WindowHandle window) = 0;
  virtual void Redraw(WindowHandle window, const Rect& rect) = 0;
  virtual PaintTarget BeginPaint(WindowHandle window) = 0;
  virtual void EndPaint(WindowHandle window) = 0;

  // Layered windows. A colour key makes pixels of exactly that colour
  // invisible and click-through. A per-pixel-alpha window shows the given
  // premultiplied surface as its whole content and moves to `position`;
  // fully transparent pixels let input through. A window that stays hidden
  // may let its content go: when WM_SHOWWINDOW says it is shown again, its
  // owner hands the content over anew.
  virtual bool SetColorKey(WindowHandle window, ColorRef key) = 0;
  virtual bool UpdateLayered(WindowHandle window, Point position, const PixelView& surface) = 0;
  // The window region: only this rectangle of the window is shown and takes input.
  virtual bool SetWindowRegion(WindowHandle window, const Rect& region) = 0;

  // Input.
  virtual bool TrackMouse(WindowHandle window, std::uint32_t flags, std::uint32_t hoverMs) = 0;
  virtual void SetCursor(Cursor cursor) = 0;
  virtual Point GetCursorPos() const = 0;
  // The "show window contents while dragging" setting, kept per process.
  virtual bool GetDragFullWindows() const = 0;
  virtual void SetDragFullWindows(bool on) = 0;

  // Messages. Post is safe from any thread and keeps order; Send runs the
  // window's procedure now and must be called on the UI thread.
  // (Every operation other than posting, when called from a worker thread,
  // runs on the UI thread while the worker waits, so the UI thread must be
  // running a message loop then.)
  virtual bool PostMessage(WindowHandle window, std::uint32_t message, WParam wParam,
                           LParam lParam) = 0;
  virtual LResult SendMessage(WindowHandle window, std::uint32_t message, WParam wParam,
                              LParam lParam) = 0;
  // The default handling: WM_SYSCOMMAND move and size loops, minimise,
  // restore and close; WM_CLOSE destroys the window; the rest returns 0.
  virtual LResult DefWindowProc(WindowHandle window, std::uint32_t message, WParam wParam,
                                LParam lParam) = 0;
  virtual void PostQuitMessage(int exitCode) = 0;
  // Runs until WM_QUIT is taken from the queue and returns its code. Each
  // message is offered to the filter first and dispatched only when the
  // filter did not consume it.
  virtual int RunMessageLoop(const MessageFilter& filter) = 0;
  // Runs `work` on the UI thread and waits for it; runs it directly when
  // called on the UI thread.
  virtual void RunOnUiThread(const std::function<void()>& work) = 0;
  virtual bool IsUiThread() const = 0;

  // Dialogs, menus, tray. MessageBox may be called from any thread; from a
  // worker it blocks that worker until the box is closed.
  virtual int MessageBox(WindowHandle owner, const std::wstring& text, const std::wstring& caption,
                         std::uint32_t flags) = 0;
  // Shows a popup menu at a screen point; returns the chosen id, 0 if dismissed.
  virtual std::uint32_t TrackPopupMenu(const std::vector<MenuItem>& items, Point screen,
                                       WindowHandle owner, std::uint32_t flags) = 0;
  // True only when the icon is really shown by a tray host.
  virtual bool AddTrayIcon(const TrayIcon& icon) = 0;
  virtual bool RemoveTrayIcon(WindowHandle owner, std::uint32_t id) = 0;

  // Toggles the desktop through the window manager; false when it can't.
  virtual bool ToggleDesktop() = 0;
};

// The process's window system; set once by the entry point (or a test).
WindowSystem& Windows();
void SetWindows(WindowSystem* windowSystem);

}  // namespace platform
