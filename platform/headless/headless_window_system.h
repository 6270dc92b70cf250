// A window system with no display. Windows live in memory (styles, places,
// visibility, z-order, foreground, owner), messages go through a real
// thread-safe queue and loop, and everything a display would answer (message
// boxes, menus, the tray, the pointer, move and size loops) is scripted by
// the test and recorded, so logic above the window layer runs anywhere.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/window_model.h"
#include "platform/window_system.h"

namespace platform::headless {

struct MessageBoxCall {
  WindowHandle owner = 0;
  std::wstring text;
  std::wstring caption;
  std::uint32_t flags = 0;
  bool onUiThread = true;
};

struct MenuCall {
  std::vector<MenuItem> items;
  Point screen;
  WindowHandle owner = 0;
  std::uint32_t flags = 0;
};

struct TrackCall {
  WindowHandle window = 0;
  std::uint32_t flags = 0;
  std::uint32_t hoverMs = 0;
};

struct RedrawCall {
  WindowHandle window = 0;
  Rect rect;
};

// A move or size loop run by DefWindowProc for WM_SYSCOMMAND.
struct LoopCall {
  WindowHandle window = 0;
  std::uint32_t command = 0;  // The WM_SYSCOMMAND wParam (SC_MOVE + n, SC_SIZE + edge).
};

class HeadlessWindowSystem : public WindowModel {
 public:
  // Screen-level test controls. All of them are for the UI thread (the
  // thread that created the window system) unless said otherwise.

  // Runs every queued message, task and pending paint, without waiting.
  // Returns the number of items run. A WM_QUIT taken here is kept as the
  // quit code (see QuitCode) and ends the pumping.
  virtual int ProcessPending(const MessageFilter& filter = {}) = 0;
  // The code of the last WM_QUIT taken by ProcessPending, if any.
  virtual std::optional<int> QuitCode() const = 0;
  // Messages waiting in the queue (thread-safe).
  virtual std::size_t PendingCount() const = 0;

  virtual void SetWorkArea(const Rect& area) = 0;
  // Longest pause between two presses that still makes a double click
  // (default 500 ms; 0 turns double clicks off).
  virtual void SetDoubleClickTime(int milliseconds) = 0;

  // Answers for the next message boxes, first in first out; with none
  // scripted a box answers with its default button. May be called from any
  // thread.
  virtual void ScriptMessageBoxAnswer(int answer) = 0;
  virtual std::vector<MessageBoxCall> MessageBoxCalls() const = 0;
  // Answers for the next popup menus; with none scripted a menu is dismissed (0).
  virtual void ScriptMenuAnswer(std::uint32_t id) = 0;
  virtual std::vector<MenuCall> MenuCalls() const = 0;

  // Whether a tray host runs (default true): without one AddTrayIcon fails.
  virtual void SetTrayAvailable(bool available) = 0;
  virtual std::vector<TrayIcon> TrayIcons() const = 0;
  // Posts the icon's callback message as a tray host would, lParam = the
  // mouse message (WM_LBUTTONUP, WM_RBUTTONUP, ...). False without that icon.
  virtual bool ClickTrayIcon(WindowHandle owner, std::uint32_t id, std::uint32_t mouseMessage) = 0;

  // Whether a window manager supports the show-desktop toggle (default true).
  virtual void SetShowDesktopSupported(bool supported) = 0;
  virtual int ShowDesktopToggles() const = 0;

  // The pointer. MovePointer posts WM_MOUSEMOVE to the window under the new
  // point (z-order, shape, colour key and region respected) and
  // WM_MOUSELEAVE to a window the pointer left that asked for it.
  // PressButton / ReleaseButton post WM_LBUTTONDOWN / WM_LBUTTONUP (or the
  // right-button messages) at the pointer; a quick second left press on the
  // same window becomes WM_LBUTTONDBLCLK when its class asks for double
  // clicks. Wheel posts WM_MOUSEWHEEL with screen coordinates.
  virtual void MovePointer(Point screen) = 0;
  virtual void PressButton(bool left = true) = 0;
  virtual void ReleaseButton(bool left = true) = 0;
  virtual void Wheel(int delta) = 0;
  // Delivers WM_MOUSEHOVER to the window under the pointer when it asked for
  // hover tracking (as if the pointer rested there); false otherwise.
  virtual bool FireHover() = 0;
  // The window that takes input at a screen point, 0 for none.
  virtual WindowHandle WindowAt(Point screen) const = 0;
  // Whether a client pixel of the window is shown and takes input (region,
  // colour key and per-pixel alpha applied).
  virtual bool TakesInputAt(WindowHandle window, Point client) const = 0;

  // Pointer path followed by the next move or size loop: the loop moves or
  // sizes the window by each step's offset from the pointer's position when
  // the loop started, sending WM_MOVE or WM_SIZE, and ends at the last point
  // (the button is then up). With no path the loop ends at once.
  virtual void ScriptDragPath(std::vector<Point> screenPoints) = 0;
  virtual std::vector<LoopCall> LoopCalls() const = 0;

  // Records.
  virtual std::vector<Cursor> CursorHistory() const = 0;
  virtual std::vector<TrackCall> TrackCalls() const = 0;
  virtual std::vector<RedrawCall> RedrawCalls() const = 0;
  virtual void ClearRecords() = 0;

  // Window state as a display would show it.
  // Top-level windows, front first (topmost band first).
  virtual std::vector<WindowHandle> ZOrder() const = 0;
  virtual bool IsTopMost(WindowHandle window) const = 0;
  virtual bool HasTaskbarButton(WindowHandle window) const = 0;
  virtual bool IsMaximized(WindowHandle window) const = 0;
  virtual WindowHandle FocusWindow() const = 0;
  // The pixels last presented (EndPaint or UpdateLayered), empty view when
  // none. Valid until the window next paints, changes size or is destroyed.
  virtual PixelView Presented(WindowHandle window) const = 0;
  // The bytes the window's back buffer and per-pixel-alpha content hold
  // now, 0 without either.
  virtual std::size_t BufferBytes(WindowHandle window) const = 0;
  virtual std::optional<ColorRef> ColorKey(WindowHandle window) const = 0;
  virtual std::optional<Rect> WindowRegion(WindowHandle window) const = 0;
  virtual Rect InvalidRect(WindowHandle window) const = 0;
  virtual int PaintCount(WindowHandle window) const = 0;
};

std::unique_ptr<HeadlessWindowSystem> CreateHeadlessWindowSystem();

// The same window system behind the plain interface.
std::unique_ptr<WindowSystem> CreateWindowSystem();

}  // namespace platform::headless
