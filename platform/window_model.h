// The in-memory model of windows that every backend keeps: classes, window
// records, z-order, activation, focus, invalid areas, the back buffers, the
// message queue and the loops. The model is the authority on window state
// (as the desktop's window manager is on the classic platform); a display
// backend mirrors each change onto its native windows through the hooks.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/pixel_buffer.h"
#include "platform/window_system.h"

namespace platform {

class WindowModel : public WindowSystem {
 public:
  WindowModel();
  ~WindowModel() override;

  bool RegisterClass(const WindowClass& windowClass) override;
  WindowHandle CreateWindow(const CreateParams& params) override;
  bool DestroyWindow(WindowHandle window) override;
  bool IsWindow(WindowHandle window) const override;
  WindowHandle GetOwner(WindowHandle window) const override;
  bool SetWindowText(WindowHandle window, const std::wstring& text) override;
  std::wstring GetWindowText(WindowHandle window) const override;
  std::uint32_t GetStyle(WindowHandle window, int slot) const override;
  void SetStyle(WindowHandle window, int slot, std::uint32_t value) override;

  bool SetWindowPos(WindowHandle window, InsertAfter insertAfter, std::int32_t x, std::int32_t y,
                    std::int32_t cx, std::int32_t cy, std::uint32_t flags) override;
  bool ShowWindow(WindowHandle window, int command) override;
  bool IsVisible(WindowHandle window) const override;
  bool IsIconic(WindowHandle window) const override;
  Rect GetWindowRect(WindowHandle window) const override;
  Rect GetClientRect(WindowHandle window) const override;
  Point ClientToScreen(WindowHandle window, Point point) const override;
  Point ScreenToClient(WindowHandle window, Point point) const override;
  bool SetForegroundWindow(WindowHandle window) override;
  WindowHandle GetForegroundWindow() const override;
  WindowHandle SetFocus(WindowHandle window) override;

  void Invalidate(WindowHandle window, const Rect& rect) override;
  void UpdateWindow(WindowHandle window) override;
  void Redraw(WindowHandle window, const Rect& rect) override;
  PaintTarget BeginPaint(WindowHandle window) override;
  void EndPaint(WindowHandle window) override;

  bool SetColorKey(WindowHandle window, ColorRef key) override;
  bool UpdateLayered(WindowHandle window, Point position, const PixelView& surface) override;
  bool SetWindowRegion(WindowHandle window, const Rect& region) override;

  bool GetDragFullWindows() const override;
  void SetDragFullWindows(bool on) override;

  bool PostMessage(WindowHandle window, std::uint32_t message, WParam wParam,
                   LParam lParam) override;
  LResult SendMessage(WindowHandle window, std::uint32_t message, WParam wParam,
                      LParam lParam) override;
  LResult DefWindowProc(WindowHandle window, std::uint32_t message, WParam wParam,
                        LParam lParam) override;
  void PostQuitMessage(int exitCode) override;
  int RunMessageLoop(const MessageFilter& filter) override;
  void RunOnUiThread(const std::function<void()>& work) override;
  bool IsUiThread() const override;

 protected:
  // The hop of an operation called on a worker: runs `work` on the UI thread
  // and hands back its result, or `fallback` when the window system went
  // away before the work ran. Posting the work changes no window state, so
  // const operations hop too.
  template <typename Work>
  requires std::is_void_v<std::invoke_result_t<const Work&>>
  void OnUiThread(const Work& work) const { const_cast<WindowModel*>(this)->RunOnUiThread(work); }
  template <typename Work, typename Result = std::invoke_result_t<const Work&>>
  requires(!std::is_void_v<Result>) Result OnUiThread(const Work& work, Result fallback = Result{})
  const {
    Result result = std::move(fallback);
    const_cast<WindowModel*>(this)->RunOnUiThread([&] { result = work(); });
    return result;
  }

  struct Window {
    WindowHandle handle = 0;
    std::wstring className;
    WindowProc proc;
    bool doubleClicks = true;
    int iconResource = 0;
    std::vector<std::uint32_t> outsideMessages;
    std::wstring text;
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    Rect rect;               // Screen coordinates; parent client coordinates for a child.
    WindowHandle owner = 0;  // Owner of a top-level window, parent of a child.
    bool child = false;
    bool visible = false;
    bool iconic = false;
    bool maximized = false;
    bool destroying = false;
    Rect restoreRect;
    Rect invalid;
    Rect paintRect;
    int paintDepth = 0;
    int paintCount = 0;
    // Back buffer of the client area, premultiplied BGRA, at `bufferScale`
    // device pixels per logical pixel; `bufferSize` is in device pixels.
    PixelBuffer buffer;
    Size bufferSize;
    std::int32_t bufferScale = 1;
    // The buffer was let go when the window was hidden.
    bool bufferReleased = false;
    // The per-pixel-alpha content set by UpdateLayered.
    bool alphaLayered = false;
    std::vector<std::uint32_t> layered;
    Size layeredSize;
    std::optional<ColorRef> colorKey;
    std::optional<Rect> region;
    std::uint32_t trackFlags = 0;
    std::uint32_t hoverMs = 0;
  };

  // Hooks for a display backend; each runs on the UI thread after the
  // model changed. The defaults do nothing.
  virtual void NativeCreate(Window&) {}
  virtual void NativeDestroy(Window&) {}
  virtual void NativeGeometry(Window&) {}
  virtual void NativeVisibility(Window&) {}
  virtual void NativeStyle(Window&) {}
  virtual void NativeTitle(Window&) {}
  virtual void NativeZOrder() {}
  virtual void NativeActivate(Window&) {}
  // The window's content changed in `area` (client coordinates).
  virtual void NativePresent(Window&, const Rect& /*area*/) {}
  // A hidden window let its back buffer or its per-pixel-alpha content go.
  virtual void NativePixelsReleased(Window&) {}
  // The colour key or the window region changed.
  virtual void NativeShape(Window&) {}
  // Device pixels per logical pixel of the window's back buffer: the
  // display's scale factor for the window.
  virtual std::int32_t NativeScale(const Window&) const { return 1; }
  // Blocks until there may be new work for the UI thread: a posted
  // message, a task or (for a display) an input event.
  virtual void WaitForWork();
  // Wakes a WaitForWork running on the UI thread; called from any thread,
  // with the queue locked. A backend's destructor calls CancelPendingTasks
  // first, so no worker is inside WakeUi while the backend goes away.
  virtual void WakeUi();
  // Takes in what the display has ready without blocking; the loops call
  // it now and then while messages keep coming.
  virtual void PollNative() {}
  static constexpr int kItemsBetweenPolls = 64;
  // The modal move and size loops of DefWindowProc.
  virtual void RunMoveLoop(WindowHandle window, std::uint32_t command) = 0;
  virtual void RunSizeLoop(WindowHandle window, std::uint32_t edge) = 0;

  Window* Find(WindowHandle window);
  const Window* Find(WindowHandle window) const;
  // Top-level windows front first.
  const std::vector<WindowHandle>& Stack() const { return zOrder_; }
  std::vector<WindowHandle> ChildrenOf(WindowHandle parent) const;
  Point ScreenOrigin(const Window& window) const;
  bool IsTopMostWindow(const Window& window) const;
  bool ListedInTaskbar(const Window& window) const;
  // Whether a client pixel is shown and takes input (region, colour key
  // and per-pixel alpha).
  bool PixelTakesInput(const Window& window, Point client) const;
  // The top-most shown window (child windows included) taking input at a
  // screen point.
  WindowHandle WindowAtPoint(Point screen) const;
  // The pixels the window shows: the per-pixel-alpha content or the back buffer.
  PixelView ShownPixels(const Window& window) const;
  // Pointer state that the mouse messages carry.
  std::uint32_t KeyState() const;
  void SetButtonState(bool left, bool down);
  WindowHandle FocusedWindow() const { return focus_; }
  std::size_t QueuedCount() const;

  // Runs one queued item, or a pending paint. `nested` loops (modal
  // loops inside a message) leave WM_QUIT in the queue and call no filter.
  // Returns false when there was nothing to run; sets `quit` when WM_QUIT
  // was taken.
  bool RunOne(const MessageFilter* filter, bool nested, std::optional<int>* quit);
  // Runs modal work until `done` holds, dispatching messages meanwhile.
  void RunNestedLoop(const std::function<bool()>& done);
  // Makes the window the foreground window (raising it unless told not
  // to), or takes the activation away from it.
  void Activate(WindowHandle window, bool activate, bool raise = true);
  void RaiseInBand(WindowHandle window, bool keepOwnedAbove);
  // Cancels tasks that were never run so waiting workers are released.
  void CancelPendingTasks();
  // Queues work for the UI thread behind the messages already queued.
  void PostTask(std::function<void()> task);
  // The display moved or sized the window itself (a window manager): takes
  // the new rectangle and sends WM_MOVE / WM_SIZE without echoing it back.
  void GeometryChangedNatively(WindowHandle window, const Rect& rect);
  // The display minimised or restored the window itself: the model takes the
  // state over for the window and the rest of its owner group.
  void IconicChangedNatively(WindowHandle window, bool iconic);
  // The display maximised or restored the window itself; the geometry comes
  // with its own notification.
  void MaximizedChangedNatively(WindowHandle window, bool maximized);
  // Brings the model's order of the shown top-level windows in line with the
  // display's (`shown`, front first), keeping owned windows above their
  // owners; returns the order the display should have, front first.
  std::vector<WindowHandle> FollowNativeOrder(const std::vector<WindowHandle>& shown);

 private:
  struct Item {
    Message message;
    std::function<void()> task;
  };
  bool TakeItem(Item& item, bool nested);
  bool TakePaint(Item& item);
  void PaintNow(WindowHandle window);
  void ResizeBuffer(Window& window, bool allocate);
  void ReleaseHiddenPixels(WindowHandle window);
  // The part of `area` that the window's shown children leave to paint.
  Rect UncoveredArea(const Window& window, Rect area) const;
  // Clears the window's invalid area and returns the part of it to paint.
  Rect TakeInvalid(Window& window);
  // Takes the invalid area as the area of a paint about to be sent; false
  // when the children cover all of it and nothing is to be painted.
  bool StartPaint(Window& window);
  // A child's old place in its parent shows the parent again.
  void UncoverParent(const Window& child, const Rect& old);
  void ApplyGeometry(WindowHandle window, const Rect& rect, bool sendMessages, bool maximized,
                     bool native = true);
  void SetVisibleState(WindowHandle window, bool visible);
  void DropQueued(WindowHandle window);
  void Restack(WindowHandle window, InsertAfter insertAfter);
  // The shown top-level windows of the window's owner tree: its topmost
  // owner and every window owned by it, directly or not.
  std::vector<WindowHandle> OwnerGroup(WindowHandle window) const;
  // Minimises (or restores) the group of a window; `native` false when the
  // display already changed `origin` itself.
  void SetGroupIconic(WindowHandle origin, bool iconic, bool native);

  std::thread::id uiThread_;
  std::map<std::wstring, WindowClass> classes_;
  std::map<WindowHandle, std::unique_ptr<Window>> windows_;
  std::vector<WindowHandle> zOrder_;
  WindowHandle nextHandle_ = 0x1000;
  WindowHandle foreground_ = 0;
  WindowHandle focus_ = 0;
  bool dragFullWindows_ = true;
  std::uint32_t buttons_ = 0;

  mutable std::mutex queueMutex_;
  std::condition_variable queueCv_;
  std::deque<Item> queue_;
  std::set<WindowHandle> live_;
  bool closing_ = false;
};

}  // namespace platform
