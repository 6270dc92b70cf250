/*
 * Simulates a desktop in memory so that window logic can be tested without a display. The
 * inherited window model keeps the windows and the queue, while this code plays the screen and the
 * user: pointer and button calls become posted messages that ProcessPending runs later, and boxes,
 * menus and drag loops take their outcome from what a test scripted. Requests are appended to
 * record lists, which tests read back as copies. One mutex guards the records, scripted answers
 * and tray state; the pointer, drag path and presented pixels have no lock and belong to the UI
 * thread.
 */
#include "platform/headless/headless_window_system.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "platform/window_model.h"

namespace platform::headless {
namespace {

// Only the starting value, since a test can replace the time. The distance below is fixed and
// applies to each axis separately: a second press 4 right and 4 down of the first still pairs, one
// 5 to the right does not.
constexpr auto kDoubleClickTime = std::chrono::milliseconds(500);
constexpr int kDoubleClickDistance = 4;

// The answer a box gives when the user presses Enter: its default button.
int DefaultAnswer(std::uint32_t flags) {
  const bool second = (flags & MB_DEFBUTTON2) != 0;
  // The low four bits hold the kind of box; the mask drops icon and default-button bits, which
  // would otherwise keep the cases from matching. MB_YESNO with MB_DEFBUTTON2 gives IDNO, while a
  // kind not listed gives IDOK whatever the second-button flag says.
  switch (flags & 0x0Fu) {
    case MB_OKCANCEL:
      return second ? IDCANCEL : IDOK;
    case MB_YESNO:
      return second ? IDNO : IDYES;
    default:
      return IDOK;
  }
}

// Walks the menu tree depth first. An item with children only opens its submenu, so its own id
// can't be picked. Id 0 never matches, because TrackPopupMenu returns it for a dismissed menu.
bool Selectable(const std::vector<MenuItem>& items, std::uint32_t id) {
  return std::any_of(items.begin(), items.end(), [id](const MenuItem& item) {
    if (!item.children.empty()) return Selectable(item.children, id);
    return item.id == id && id != 0 && item.enabled;
  });
}

class Headless final : public HeadlessWindowSystem {
 public:
  // Releases waiting workers before this object's parts go away.
  ~Headless() override { CancelPendingTasks(); }

  // The plain operations that need a display.
  bool TrackMouse(WindowHandle handle, std::uint32_t flags, std::uint32_t hoverMs) override {
    // A call from another thread runs again on the UI thread, where the window's tracking flags
    // are changed. The forwarding comes before the recording, so such a call leaves one record and
    // not two.
    if (!IsUiThread()) return OnUiThread([&] { return TrackMouse(handle, flags, hoverMs); });
    Window* window = Find(handle);
    {
      // Recorded before the window is checked, so a call with an unknown handle shows up in
      // TrackCalls even though it returns false.
      std::lock_guard lock(recordMutex_);
      trackCalls_.push_back(TrackCall{handle, flags, hoverMs});
    }
    if (window == nullptr) return false;
    // A cancel clears just the kinds named with it: TME_CANCEL with TME_HOVER leaves a pending
    // leave request in place.
    const std::uint32_t kinds = flags & (TME_HOVER | TME_LEAVE);
    if ((flags & TME_CANCEL) != 0) {
      window->trackFlags &= ~kinds;
      return true;
    }
    window->trackFlags |= kinds;
    window->hoverMs = hoverMs;
    // Asking for a leave while the pointer is elsewhere reports it at once.
    if ((kinds & TME_LEAVE) != 0 && pointerWindow_ != handle) {
      window->trackFlags &= ~TME_LEAVE;
      PostMessage(handle, WM_MOUSELEAVE, 0, 0);
    }
    return true;
  }

  void SetCursor(Cursor cursor) override {
    std::lock_guard lock(recordMutex_);
    cursors_.push_back(cursor);
  }

  Point GetCursorPos() const override { return pointer_; }

  Rect GetWorkArea() const override { return workArea_; }

  int MessageBox(WindowHandle owner, const std::wstring& text, const std::wstring& caption,
                 std::uint32_t flags) override {
    // No user is waited for: the call is recorded and answered at once. A scripted answer is
    // returned as it stands, without a check that this kind of box has such a button.
    std::lock_guard lock(recordMutex_);
    boxes_.push_back(MessageBoxCall{owner, text, caption, flags, IsUiThread()});
    if (boxAnswers_.empty()) return DefaultAnswer(flags);
    const int answer = boxAnswers_.front();
    boxAnswers_.pop_front();
    return answer;
  }

  std::uint32_t TrackPopupMenu(const std::vector<MenuItem>& items, Point screen, WindowHandle owner,
                               std::uint32_t flags) override {
    std::lock_guard lock(recordMutex_);
    menus_.push_back(MenuCall{items, screen, owner, flags});
    if (menuAnswers_.empty()) return 0;
    // The answer is used up even if the check below turns it into 0, so one scripted id serves
    // exactly one menu.
    const std::uint32_t id = menuAnswers_.front();
    menuAnswers_.pop_front();
    // A user can only pick an item that is there and enabled.
    return Selectable(items, id) ? id : 0;
  }

  bool AddTrayIcon(const TrayIcon& icon) override {
    std::lock_guard lock(recordMutex_);
    if (!trayAvailable_ || !IsWindow(icon.owner)) return false;
    // Owner and id together identify an icon. The same id under another owner is a separate icon,
    // and adding an existing pair fails and leaves the first one as it was.
    const auto same = [&icon](const TrayIcon& t) {
      return t.owner == icon.owner && t.id == icon.id;
    };
    if (std::any_of(tray_.begin(), tray_.end(), same)) return false;
    tray_.push_back(icon);
    return true;
  }

  bool RemoveTrayIcon(WindowHandle owner, std::uint32_t id) override {
    std::lock_guard lock(recordMutex_);
    return std::erase_if(tray_, [&](const TrayIcon& t) { return t.owner == owner && t.id == id; }) >
           0;
  }

  bool ToggleDesktop() override {
    std::lock_guard lock(recordMutex_);
    if (!showDesktopSupported_) return false;
    ++desktopToggles_;
    return true;
  }

  // Test controls.
  int ProcessPending(const MessageFilter& filter) override {
    int count = 0;
    // Ends when RunOne finds nothing more to run, so a handler that keeps posting messages keeps
    // this loop going. The item that carries the quit is counted too, and what is queued behind it
    // stays for the next call.
    for (;;) {
      std::optional<int> quit;
      if (!RunOne(&filter, false, &quit)) return count;
      ++count;
      if (quit) {
        quitCode_ = quit;
        return count;
      }
    }
  }

  std::optional<int> QuitCode() const override { return quitCode_; }

  std::size_t PendingCount() const override { return QueuedCount(); }

  void SetWorkArea(const Rect& area) override { workArea_ = area; }
  void SetDoubleClickTime(int milliseconds) override {
    // Negative times become 0, which PressButton tests for explicitly; the time comparison alone
    // would still pair two presses made at the same instant.
    doubleClickTime_ = std::chrono::milliseconds(std::max(milliseconds, 0));
  }

  void ScriptMessageBoxAnswer(int answer) override {
    std::lock_guard lock(recordMutex_);
    boxAnswers_.push_back(answer);
  }
  std::vector<MessageBoxCall> MessageBoxCalls() const override {
    std::lock_guard lock(recordMutex_);
    return boxes_;
  }
  void ScriptMenuAnswer(std::uint32_t id) override {
    std::lock_guard lock(recordMutex_);
    menuAnswers_.push_back(id);
  }
  std::vector<MenuCall> MenuCalls() const override {
    std::lock_guard lock(recordMutex_);
    return menus_;
  }

  void SetTrayAvailable(bool available) override {
    std::lock_guard lock(recordMutex_);
    trayAvailable_ = available;
  }
  std::vector<TrayIcon> TrayIcons() const override {
    std::lock_guard lock(recordMutex_);
    return tray_;
  }
  bool ClickTrayIcon(WindowHandle owner, std::uint32_t id, std::uint32_t mouseMessage) override {
    std::uint32_t callback = 0;
    {
      std::lock_guard lock(recordMutex_);
      const auto it = std::find_if(tray_.begin(), tray_.end(), [&](const TrayIcon& t) {
        return t.owner == owner && t.id == id;
      });
      if (it == tray_.end()) return false;
      // Copied out so that the message can be posted after the lock is released, when another
      // thread may already have changed the list and the iterator could no longer be used.
      callback = it->callbackMessage;
    }
    return PostMessage(owner, callback, id, static_cast<LParam>(mouseMessage));
  }

  void SetShowDesktopSupported(bool supported) override {
    std::lock_guard lock(recordMutex_);
    showDesktopSupported_ = supported;
  }
  int ShowDesktopToggles() const override {
    std::lock_guard lock(recordMutex_);
    return desktopToggles_;
  }

  void MovePointer(Point screen) override {
    pointer_ = screen;
    // Moving within one window leaves its tracking requests alone. When the window under the
    // pointer changes, the old one gets its leave message before the new one gets its move; over
    // empty space the target is 0 and no move is posted.
    const WindowHandle target = WindowAtPoint(screen);
    if (pointerWindow_ != target) {
      Window* left = Find(pointerWindow_);
      if (left != nullptr && (left->trackFlags & TME_LEAVE) != 0) {
        // A leave request is good for one message and must be made again with TrackMouse. The
        // hover request goes with it, since the pointer no longer rests on this window.
        left->trackFlags &= ~(TME_LEAVE | TME_HOVER);
        PostMessage(left->handle, WM_MOUSELEAVE, 0, 0);
      }
      pointerWindow_ = target;
    }
    if (target != 0) PostMessage(target, WM_MOUSEMOVE, KeyState(), ClientLParam(target));
  }

  void PressButton(bool left) override {
    // Set before the message is built, so that the key state sent with it is read after the
    // change. It is also set when no window lies under the pointer.
    SetButtonState(left, true);
    const WindowHandle target = WindowAtPoint(pointer_);
    if (target == 0) return;
    std::uint32_t message = left ? WM_LBUTTONDOWN : WM_RBUTTONDOWN;
    const auto now = std::chrono::steady_clock::now();
    const Window* window = Find(target);
    // The second press must hit the same window with the same button, soon and close enough. After
    // a press at (10, 10), one at (14, 7) within the time is a double click. The wasDouble test
    // stops a third quick press from pairing with the second: three presses give down, double
    // click, down.
    if (window->doubleClicks && lastPress_.window == target && lastPress_.left == left &&
        !lastPress_.wasDouble && doubleClickTime_.count() > 0 &&
        now - lastPress_.time <= doubleClickTime_ &&
        std::abs(pointer_.x - lastPress_.point.x) <= kDoubleClickDistance &&
        std::abs(pointer_.y - lastPress_.point.y) <= kDoubleClickDistance) {
      message = left ? WM_LBUTTONDBLCLK : WM_RBUTTONDBLCLK;
      lastPress_.wasDouble = true;
    } else {
      lastPress_ = Press{target, left, pointer_, now, false};
    }
    PostMessage(target, message, KeyState(), ClientLParam(target));
  }

  void ReleaseButton(bool left) override {
    SetButtonState(left, false);
    // Looked up afresh, so press and release can reach different windows when the pointer moved in
    // between.
    const WindowHandle target = WindowAtPoint(pointer_);
    if (target == 0) return;
    PostMessage(target, left ? WM_LBUTTONUP : WM_RBUTTONUP, KeyState(), ClientLParam(target));
  }

  void Wheel(int delta) override {
    const WindowHandle target = WindowAtPoint(pointer_);
    if (target == 0) return;
    // The delta is cut to 16 bits before the shift, so a negative one fills only the high word:
    // -120 becomes 0xFF88 there, with the key state below it. Without the cut its sign bits would
    // spill into the upper bits of a wider WParam.
    const WParam wParam =
        (static_cast<WParam>(static_cast<std::uint16_t>(delta)) << 16) | KeyState();
    PostMessage(target, WM_MOUSEWHEEL, wParam, MakeLParam(pointer_.x, pointer_.y));
  }

  bool FireHover() override {
    Window* window = Find(pointerWindow_);
    if (window == nullptr || (window->trackFlags & TME_HOVER) == 0) return false;
    // Each request yields one hover message; the window has to call TrackMouse again for the next.
    // The requested hoverMs is not consulted, as the test decides when the pointer has rested.
    window->trackFlags &= ~TME_HOVER;
    return PostMessage(window->handle, WM_MOUSEHOVER, KeyState(), ClientLParam(window->handle));
  }

  WindowHandle WindowAt(Point screen) const override { return WindowAtPoint(screen); }

  bool TakesInputAt(WindowHandle handle, Point client) const override {
    const Window* window = Find(handle);
    return window != nullptr && PixelTakesInput(*window, client);
  }

  void ScriptDragPath(std::vector<Point> screenPoints) override {
    dragPath_ = std::move(screenPoints);
  }
  std::vector<LoopCall> LoopCalls() const override {
    std::lock_guard lock(recordMutex_);
    return loops_;
  }

  std::vector<Cursor> CursorHistory() const override {
    std::lock_guard lock(recordMutex_);
    return cursors_;
  }
  std::vector<TrackCall> TrackCalls() const override {
    std::lock_guard lock(recordMutex_);
    return trackCalls_;
  }
  std::vector<RedrawCall> RedrawCalls() const override {
    std::lock_guard lock(recordMutex_);
    return redraws_;
  }
  // Scripted answers, tray icons and the show-desktop count are not records in this sense and
  // survive the call.
  void ClearRecords() override {
    std::lock_guard lock(recordMutex_);
    cursors_.clear();
    trackCalls_.clear();
    redraws_.clear();
    boxes_.clear();
    menus_.clear();
    loops_.clear();
  }

  void Redraw(WindowHandle handle, const Rect& rect) override {
    if (!IsUiThread()) return OnUiThread([&] { Redraw(handle, rect); });
    {
      std::lock_guard lock(recordMutex_);
      redraws_.push_back(RedrawCall{handle, rect});
    }
    // The qualified name calls the base version; a plain call would enter this override again
    // without end.
    WindowModel::Redraw(handle, rect);
  }

  std::vector<WindowHandle> ZOrder() const override { return Stack(); }
  bool IsTopMost(WindowHandle handle) const override {
    const Window* window = Find(handle);
    return window != nullptr && IsTopMostWindow(*window);
  }
  bool HasTaskbarButton(WindowHandle handle) const override {
    const Window* window = Find(handle);
    return window != nullptr && window->visible && ListedInTaskbar(*window);
  }
  bool IsMaximized(WindowHandle handle) const override {
    const Window* window = Find(handle);
    return window != nullptr && window->maximized;
  }
  WindowHandle FocusWindow() const override { return FocusedWindow(); }
  PixelView Presented(WindowHandle handle) const override {
    const auto it = presented_.find(handle);
    if (it == presented_.end()) return PixelView{};
    const auto& [size, pixels] = it->second;
    // The view points into the stored pixels and is no copy. The const_cast is there because
    // PixelView takes a writable pointer, so callers must only read. The width serves as row
    // length too, since rows are stored without gaps.
    return PixelView{const_cast<std::uint32_t*>(pixels.data()), size.cx, size.cy, size.cx};
  }
  std::size_t BufferBytes(WindowHandle handle) const override {
    const Window* window = Find(handle);
    if (window == nullptr) return 0;
    // The layered part counts capacity and not size, so memory still reserved after its content
    // shrank is included.
    return (window->buffer.size() + window->layered.capacity()) * sizeof(std::uint32_t);
  }
  std::optional<ColorRef> ColorKey(WindowHandle handle) const override {
    const Window* window = Find(handle);
    return window == nullptr ? std::nullopt : window->colorKey;
  }
  std::optional<Rect> WindowRegion(WindowHandle handle) const override {
    const Window* window = Find(handle);
    return window == nullptr ? std::nullopt : window->region;
  }
  Rect InvalidRect(WindowHandle handle) const override {
    const Window* window = Find(handle);
    return window == nullptr ? Rect{} : window->invalid;
  }
  int PaintCount(WindowHandle handle) const override {
    const Window* window = Find(handle);
    return window == nullptr ? 0 : window->paintCount;
  }

 protected:
  void NativeDestroy(Window& window) override {
    presented_.erase(window.handle);
    // Otherwise the next MovePointer would still take the dead handle for the window being left.
    if (pointerWindow_ == window.handle) pointerWindow_ = 0;
    // An icon whose window is gone could only post into the void.
    std::lock_guard lock(recordMutex_);
    std::erase_if(tray_, [&](const TrayIcon& t) { return t.owner == window.handle; });
  }

  void NativePresent(Window& window, const Rect&) override {
    // The changed rectangle is ignored and the whole image copied, so the snapshot is complete
    // after every present. The copy reads width times height pixels as one block.
    const PixelView shown = ShownPixels(window);
    auto& [size, pixels] = presented_[window.handle];
    size = Size{shown.width, shown.height};
    pixels.assign(shown.pixels,
                  shown.pixels + static_cast<std::ptrdiff_t>(shown.width) * shown.height);
  }

  void RunMoveLoop(WindowHandle handle, std::uint32_t command) override {
    RecordLoop(handle, command);
    const Point start = pointer_;
    const Rect origin = GetWindowRect(handle);
    // Each point is measured from the start of the loop, not from the previous point, so steps
    // don't add up. With the window at (100, 100) and the pointer at (10, 10), the path (15, 10),
    // (30, 20) puts it at (105, 100) and then (120, 110).
    for (const Point p : TakePath()) {
      pointer_ = p;
      // Moving the window can run handlers that destroy it, so it is checked again before each
      // step.
      if (!IsWindow(handle)) break;
      WindowModel::SetWindowPos(handle, InsertAfter::None, origin.left + p.x - start.x,
                                origin.top + p.y - start.y, 0, 0,
                                SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Only the button state changes; no WM_LBUTTONUP is posted from here.
    SetButtonState(true, false);
  }

  void RunSizeLoop(WindowHandle handle, std::uint32_t edge) override {
    RecordLoop(handle, SC_SIZE + edge);
    const Point start = pointer_;
    const Rect origin = GetWindowRect(handle);
    for (const Point p : TakePath()) {
      pointer_ = p;
      if (!IsWindow(handle)) break;
      const std::int32_t dx = p.x - start.x;
      const std::int32_t dy = p.y - start.y;
      // Every step starts again from the original rectangle. A corner matches two of the tests
      // below: WMSZ_TOPLEFT with dx -5 and dy 3 moves left by -5 and top by 3, while right and
      // bottom stay.
      Rect r = origin;
      if (edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT) r.left += dx;
      if (edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT) r.right += dx;
      if (edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT) r.top += dy;
      if (edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT) {
        r.bottom += dy;
      }
      // Keeps the window at least one pixel wide and high. Dragging the left edge of a window
      // spanning 0 to 100 by 150 gives 150 to 151.
      r.right = std::max(r.right, r.left + 1);
      r.bottom = std::max(r.bottom, r.top + 1);
      WindowModel::SetWindowPos(handle, InsertAfter::None, r.left, r.top, r.Width(), r.Height(),
                                SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SetButtonState(true, false);
  }

 private:
  // The last press that may become the first half of a double click. The initial window 0 pairs
  // with nothing, since PressButton returns early for target 0.
  struct Press {
    WindowHandle window = 0;
    bool left = true;
    Point point;
    std::chrono::steady_clock::time_point time;
    bool wasDouble = false;
  };

  // Converted when the message is posted, so it keeps that position even if the window moves
  // before delivery.
  LParam ClientLParam(WindowHandle handle) const {
    const Point client = ScreenToClient(handle, pointer_);
    return MakeLParam(client.x, client.y);
  }

  // The swap empties the script, so a path serves one loop, and a loop started from a handler
  // during it does not follow the same points again.
  std::vector<Point> TakePath() {
    std::vector<Point> path;
    path.swap(dragPath_);
    return path;
  }

  void RecordLoop(WindowHandle handle, std::uint32_t command) {
    std::lock_guard lock(recordMutex_);
    loops_.push_back(LoopCall{handle, command});
  }

  // Guards the fields from here down to desktopToggles_; mutable so that const readers can lock
  // it. It is not recursive, so code holding it must not call another method here that takes it.
  mutable std::mutex recordMutex_;
  std::vector<Cursor> cursors_;
  std::vector<TrackCall> trackCalls_;
  std::vector<RedrawCall> redraws_;
  std::vector<MessageBoxCall> boxes_;
  std::deque<int> boxAnswers_;
  std::vector<MenuCall> menus_;
  std::deque<std::uint32_t> menuAnswers_;
  std::vector<TrayIcon> tray_;
  std::vector<LoopCall> loops_;
  bool trayAvailable_ = true;
  bool showDesktopSupported_ = true;
  int desktopToggles_ = 0;

  // Stays set until ProcessPending takes a later quit. This field and those below are used without
  // the lock.
  std::optional<int> quitCode_;
  Rect workArea_{0, 0, 1920, 1040};
  Point pointer_;
  WindowHandle pointerWindow_ = 0;
  Press lastPress_;
  std::chrono::milliseconds doubleClickTime_ = kDoubleClickTime;
  std::vector<Point> dragPath_;
  // An entry appears with a window's first present and goes when the window is destroyed.
  std::map<WindowHandle, std::pair<Size, std::vector<std::uint32_t>>> presented_;
};

}  // namespace

std::unique_ptr<HeadlessWindowSystem> CreateHeadlessWindowSystem() {
  return std::make_unique<Headless>();
}

std::unique_ptr<WindowSystem> CreateWindowSystem() { return CreateHeadlessWindowSystem(); }

}  // namespace platform::headless
