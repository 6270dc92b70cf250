// The window model every backend shares: it lives in the interface library,
// so each backend library needs only that one dependency.
#include "platform/window_model.h"

#include <algorithm>
#include <cstdlib>
#include <future>
#include <utility>

namespace platform {
namespace {

// Disjoint inputs produce inverted edges, for example left 20 and right 10 from spans 0..10 and
// 20..30. Such a result is flattened to the zero rectangle, so callers can pass it on to Union,
// which ignores empty areas.
Rect Intersect(const Rect& a, const Rect& b) {
  Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (r.IsEmpty()) return Rect{};
  return r;
}

// Gives the bounding box of both rectangles, which may include area that lies in neither. Empty
// inputs are skipped first; otherwise a zero rectangle would stretch the result to the origin.
Rect Union(const Rect& a, const Rect& b) {
  if (a.IsEmpty()) return b;
  if (b.IsEmpty()) return a;
  return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

// The two colours store their channels in opposite order: the pixel has red in bits 16 to 23, the
// key has it in bits 0 to 7. Pixel 0xFF112233 therefore matches key 0x00332211. The pixel's top
// byte takes no part in the comparison.
bool MatchesKey(std::uint32_t pixel, ColorRef key) {
  const std::uint32_t r = (pixel >> 16) & 0xFFu;
  const std::uint32_t g = (pixel >> 8) & 0xFFu;
  const std::uint32_t b = pixel & 0xFFu;
  return r == (key & 0xFFu) && g == ((key >> 8) & 0xFFu) && b == ((key >> 16) & 0xFFu);
}

}  // namespace

// The constructing thread becomes the UI thread for the lifetime of the model. Methods that touch
// window state compare against this id and hand the call over when they run elsewhere.
WindowModel::WindowModel() : uiThread_(std::this_thread::get_id()) {}

WindowModel::~WindowModel() { CancelPendingTasks(); }

// Setting closing_ and emptying the queue happen under one lock, so no worker can slip a task in
// between and then wait for it forever. The removed items are destroyed when the function ends,
// after the lock is released, so their destructors do not run while queueMutex_ is held.
void WindowModel::CancelPendingTasks() {
  std::deque<Item> dropped;
  {
    std::lock_guard lock(queueMutex_);
    closing_ = true;
    dropped.swap(queue_);
  }
  // Destroying the tasks breaks their promises, which releases the workers
  // waiting in RunOnUiThread.
}

// ---------------------------------------------------------------------------
// Classes and windows.

bool WindowModel::RegisterClass(const WindowClass& windowClass) {
  if (!IsUiThread()) return OnUiThread([&] { return RegisterClass(windowClass); });
  if (windowClass.name.empty() || !windowClass.proc) return false;
  // emplace does not overwrite: registering a name a second time returns false and leaves the
  // first class in place.
  return classes_.emplace(windowClass.name, windowClass).second;
}

// The window is entered in windows_, live_ and the z-order before WM_CREATE is sent, because the
// procedure may already use its handle for other calls. A return value of 0 means the class or
// owner is unknown, or the window did not survive its own creation.
WindowHandle WindowModel::CreateWindow(const CreateParams& params) {
  if (!IsUiThread()) return OnUiThread([&] { return CreateWindow(params); });
  const auto cls = classes_.find(params.className);
  if (cls == classes_.end()) return 0;
  const bool child = (params.style & WS_CHILD) != 0;
  // A child needs an existing owner, which acts as its parent. A top-level window may pass 0 for
  // no owner, but a handle it does pass must exist.
  if (child && Find(params.owner) == nullptr) return 0;
  if (params.owner != 0 && Find(params.owner) == nullptr) return 0;

  auto window = std::make_unique<Window>();
  window->handle = nextHandle_;
  nextHandle_ += 4;
  window->className = params.className;
  // The class settings are copied into the window, so later calls do not have to look the class up
  // again.
  window->proc = cls->second.proc;
  window->doubleClicks = cls->second.doubleClicks;
  window->iconResource = cls->second.iconResource;
  window->outsideMessages = cls->second.outsideMessages;
  window->text = params.title;
  // These three states are held as separate flags, and GetStyle adds their bits back. Keeping them
  // out of the stored style avoids two records that could disagree.
  window->style = params.style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
  window->exStyle = params.exStyle;
  window->rect = params.rect;
  // An inverted rectangle is collapsed to zero width or height, so the size calculations that
  // follow do not get negative numbers.
  if (window->rect.right < window->rect.left) window->rect.right = window->rect.left;
  if (window->rect.bottom < window->rect.top) window->rect.bottom = window->rect.top;
  window->owner = params.owner;
  window->child = child;
  const WindowHandle handle = window->handle;
  windows_.emplace(handle, std::move(window));
  {
    // live_ repeats the keys of windows_ under queueMutex_. PostMessage and IsWindow can then
    // check a handle from another thread without touching windows_, which the UI thread uses
    // without a lock.
    std::lock_guard lock(queueMutex_);
    live_.insert(handle);
  }
  if (!child) {
    // The position given here is provisional: RaiseInBand takes the handle out again and inserts
    // it at the top of its own band. A new window owns nothing yet, so there are no owned windows
    // to lift.
    zOrder_.insert(zOrder_.begin(), handle);
    RaiseInBand(handle, false);
  }
  Window& created = *Find(handle);
  ResizeBuffer(created, false);
  created.invalid = GetClientRect(handle);
  NativeCreate(created);

  // The procedure can refuse creation by returning -1, and the window is then destroyed again. The
  // long parameter points at the caller's params, so the procedure must not keep it after the
  // message.
  if (SendMessage(handle, WM_CREATE, 0, reinterpret_cast<LParam>(&params)) == -1) {
    DestroyWindow(handle);
    return 0;
  }
  // The procedure may have destroyed the window during WM_CREATE without returning -1.
  if (!IsWindow(handle)) return 0;
  if ((params.style & WS_VISIBLE) != 0) ShowWindow(handle, SW_SHOW);
  return handle;
}

// Teardown runs in a fixed order: owned windows, hiding, WM_DESTROY, children, the native window,
// and finally the model's own records. The children thus still exist while their parent handles
// WM_DESTROY. The destroying flag makes a nested call for the same handle return false, so the
// window is not torn down twice.
bool WindowModel::DestroyWindow(WindowHandle handle) {
  if (!IsUiThread()) return OnUiThread([&] { return DestroyWindow(handle); });
  Window* window = Find(handle);
  if (window == nullptr || window->destroying) return false;
  window->destroying = true;

  // Owned windows go first, as on the classic desktop.
  std::vector<WindowHandle> owned;
  // The handles are collected first because each DestroyWindow call erases from windows_, which
  // must not happen while this loop walks it.
  for (const auto& [h, w] : windows_) {
    if (!w->child && w->owner == handle) owned.push_back(h);
  }
  for (const WindowHandle h : owned) DestroyWindow(h);

  if (Find(handle)->visible) SetVisibleState(handle, false);
  SendMessage(handle, WM_DESTROY, 0, 0);
  for (const WindowHandle h : ChildrenOf(handle)) DestroyWindow(h);

  window = Find(handle);
  if (window == nullptr) return true;
  // The owner is copied now because it is needed after the window object has been erased.
  const WindowHandle owner = window->owner;
  NativeDestroy(*window);
  {
    // The handle leaves live_ before DropQueued clears the queue. In the reverse order, a worker
    // could post another message between the two steps and it would stay behind.
    std::lock_guard lock(queueMutex_);
    live_.erase(handle);
  }
  DropQueued(handle);
  std::erase(zOrder_, handle);
  windows_.erase(handle);
  if (focus_ == handle) focus_ = 0;
  // Hiding a visible window has already cleared foreground_, so this is for a window that held the
  // foreground without being shown or gained it again during WM_DESTROY. The foreground then
  // passes to a visible top-level owner, if there is one.
  if (foreground_ == handle) {
    foreground_ = 0;
    const Window* ownerWindow = Find(owner);
    if (ownerWindow != nullptr && ownerWindow->visible && !ownerWindow->child) {
      Activate(owner, true);
    }
  }
  return true;
}

// Works directly on the calling thread, since live_ is guarded by the queue lock. From a worker,
// the answer can be outdated as soon as it is returned.
bool WindowModel::IsWindow(WindowHandle window) const {
  std::lock_guard lock(queueMutex_);
  return window != 0 && live_.contains(window);
}

WindowHandle WindowModel::GetOwner(WindowHandle handle) const {
  if (!IsUiThread()) return OnUiThread([&] { return GetOwner(handle); });
  const Window* window = Find(handle);
  return window == nullptr ? 0 : window->owner;
}

bool WindowModel::SetWindowText(WindowHandle handle, const std::wstring& text) {
  if (!IsUiThread()) return OnUiThread([&] { return SetWindowText(handle, text); });
  Window* window = Find(handle);
  if (window == nullptr) return false;
  window->text = text;
  NativeTitle(*window);
  return true;
}

std::wstring WindowModel::GetWindowText(WindowHandle handle) const {
  if (!IsUiThread()) return OnUiThread([&] { return GetWindowText(handle); });
  const Window* window = Find(handle);
  return window == nullptr ? std::wstring() : window->text;
}

// Puts the style together from the stored bits and the state flags. An unknown slot gives 0, the
// same as a missing window.
std::uint32_t WindowModel::GetStyle(WindowHandle handle, int slot) const {
  if (!IsUiThread()) return OnUiThread([&] { return GetStyle(handle, slot); });
  const Window* window = Find(handle);
  if (window == nullptr) return 0;
  if (slot == GWL_EXSTYLE) return window->exStyle;
  if (slot != GWL_STYLE) return 0;
  std::uint32_t style = window->style;
  if (window->visible) style |= WS_VISIBLE;
  if (window->iconic) style |= WS_MINIMIZE;
  if (window->maximized) style |= WS_MAXIMIZE;
  return style;
}

void WindowModel::SetStyle(WindowHandle handle, int slot, std::uint32_t value) {
  if (!IsUiThread()) return OnUiThread([&] { SetStyle(handle, slot, value); });
  Window* window = Find(handle);
  if (window == nullptr) return;
  if (slot == GWL_EXSTYLE) {
    // The topmost bit decides which band of the z-order a window belongs to. The value is compared
    // before and after the change, so the order is rebuilt only when a top-level window actually
    // switches bands.
    const bool wasTopMost = IsTopMostWindow(*window);
    window->exStyle = value;
    if (wasTopMost != IsTopMostWindow(*window) && !window->child) {
      RaiseInBand(handle, true);
      NativeZOrder();
    }
    NativeStyle(*Find(handle));
    return;
  }
  if (slot != GWL_STYLE) return;
  // Visibility and the minimised and maximised states are the window's
  // state, not bits a caller can flip.
  window->style = value & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
  NativeStyle(*window);
}

// ---------------------------------------------------------------------------
// Placement and visibility.

bool WindowModel::SetWindowPos(WindowHandle handle, InsertAfter insertAfter, std::int32_t x,
                               std::int32_t y, std::int32_t cx, std::int32_t cy,
                               std::uint32_t flags) {
  // The steps run as restack, hide, move and size, show, activate. Hiding comes before the
  // geometry change and showing after it, so a window is not displayed at an in-between position.
  if (!IsUiThread())
    return OnUiThread([&] { return SetWindowPos(handle, insertAfter, x, y, cx, cy, flags); });
  Window* window = Find(handle);
  if (window == nullptr) return false;
  Rect rect = window->rect;
  if ((flags & SWP_NOMOVE) == 0) {
    // Moves the rectangle and keeps its size: {10,10,110,60} moved to (200,300) becomes
    // {200,300,300,350}.
    rect = Rect{x, y, x + rect.Width(), y + rect.Height()};
  }
  if ((flags & SWP_NOSIZE) == 0) {
    // The size is applied from the left and top edges as they stand after the move. Negative sizes
    // count as 0.
    rect.right = rect.left + std::max(cx, 0);
    rect.bottom = rect.top + std::max(cy, 0);
  }
  // Child windows are not part of zOrder_, so a request to restack one is ignored.
  if ((flags & SWP_NOZORDER) == 0 && insertAfter != InsertAfter::None && !window->child) {
    Restack(handle, insertAfter);
  }
  if ((flags & SWP_HIDEWINDOW) != 0) SetVisibleState(handle, false);
  ApplyGeometry(handle, rect, true, false);
  if ((flags & SWP_SHOWWINDOW) != 0) SetVisibleState(handle, true);
  // The steps above send messages whose handlers may destroy the window, so it is looked up again.
  // A window lost this way still counts as success.
  window = Find(handle);
  if (window == nullptr) return true;
  if ((flags & SWP_NOACTIVATE) == 0 && window->visible && !window->child &&
      (flags & SWP_HIDEWINDOW) == 0) {
    // An explicit place at the bottom wins over the raise of activation.
    const bool toBottom = (flags & SWP_NOZORDER) == 0 && insertAfter == InsertAfter::Bottom;
    Activate(handle, true, !toBottom);
  }
  return true;
}

// The result tells whether the window was visible before the call, not whether the command worked.
// An unknown command changes nothing.
bool WindowModel::ShowWindow(WindowHandle handle, int command) {
  if (!IsUiThread()) return OnUiThread([&] { return ShowWindow(handle, command); });
  Window* window = Find(handle);
  if (window == nullptr) return false;
  const bool wasVisible = window->visible;
  switch (command) {
    case SW_HIDE:
      SetVisibleState(handle, false);
      break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWNOACTIVATE: {
      const bool wasIconic = window->iconic;
      // Owned windows come back with their owner, and the owner with them.
      if (wasIconic) SetGroupIconic(handle, false, true);
      window = Find(handle);
      if (window == nullptr) break;
      window->iconic = false;
      // A maximised window returns to the rectangle saved when it was maximised, even if it was
      // minimised in between. If the saved rectangle is empty, the current one stays.
      if (window->maximized) {
        window->maximized = false;
        if (!window->restoreRect.IsEmpty()) ApplyGeometry(handle, window->restoreRect, true, false);
      }
      SetVisibleState(handle, true);
      if (command != SW_SHOWNOACTIVATE) Activate(handle, true);
      break;
    }
    case SW_SHOW:
      SetVisibleState(handle, true);
      Activate(handle, true);
      break;
    // Shows the window but leaves activation, and with it the foreground and the focus, as they
    // are.
    case SW_SHOWNA:
      SetVisibleState(handle, true);
      break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
      SetVisibleState(handle, true);
      window = Find(handle);
      if (window == nullptr) break;
      // The windows it owns and its owner go with it, so the pair of a
      // window and the one glued on it never splits.
      if (!window->iconic) SetGroupIconic(handle, true, true);
      break;
    case SW_MAXIMIZE: {
      window->iconic = false;
      // The rectangle is saved only on the change into the maximised state. A repeated maximise
      // would otherwise save the work area, and the normal position would be lost.
      if (!window->maximized) {
        window->restoreRect = window->rect;
        window->maximized = true;
      }
      SetVisibleState(handle, true);
      ApplyGeometry(handle, GetWorkArea(), true, true);
      Activate(handle, true);
      break;
    }
    default:
      return wasVisible;
  }
  return wasVisible;
}

// A child is visible only if it and its parents up to the top-level window are all shown. A chain
// that breaks off before reaching a top-level window gives false. Being minimised does not count
// as hidden here, so callers that care test iconic as well.
bool WindowModel::IsVisible(WindowHandle handle) const {
  if (!IsUiThread()) return OnUiThread([&] { return IsVisible(handle); });
  const Window* window = Find(handle);
  while (window != nullptr) {
    if (!window->visible) return false;
    if (!window->child) return true;
    window = Find(window->owner);
  }
  return false;
}

bool WindowModel::IsIconic(WindowHandle handle) const {
  if (!IsUiThread()) return OnUiThread([&] { return IsIconic(handle); });
  const Window* window = Find(handle);
  return window != nullptr && window->iconic;
}

Rect WindowModel::GetWindowRect(WindowHandle handle) const {
  if (!IsUiThread()) return OnUiThread([&] { return GetWindowRect(handle); });
  const Window* window = Find(handle);
  if (window == nullptr) return Rect{};
  const Point origin = ScreenOrigin(*window);
  return Rect{origin.x, origin.y, origin.x + window->rect.Width(),
              origin.y + window->rect.Height()};
}

// The client area has the full size of the window, with its corner at (0,0). Client and window
// origins therefore coincide, which ClientToScreen and ScreenToClient depend on.
Rect WindowModel::GetClientRect(WindowHandle handle) const {
  if (!IsUiThread()) return OnUiThread([&] { return GetClientRect(handle); });
  const Window* window = Find(handle);
  if (window == nullptr) return Rect{};
  return Rect{0, 0, window->rect.Width(), window->rect.Height()};
}

// A child at (10,20) in a window at (100,200) maps its client point (5,5) to (115,225). For an
// unknown handle the point comes back unchanged.
Point WindowModel::ClientToScreen(WindowHandle handle, Point point) const {
  if (!IsUiThread()) return OnUiThread([&] { return ClientToScreen(handle, point); });
  const Window* window = Find(handle);
  if (window == nullptr) return point;
  const Point origin = ScreenOrigin(*window);
  return Point{point.x + origin.x, point.y + origin.y};
}

Point WindowModel::ScreenToClient(WindowHandle handle, Point point) const {
  if (!IsUiThread()) return OnUiThread([&] { return ScreenToClient(handle, point); });
  const Window* window = Find(handle);
  if (window == nullptr) return point;
  const Point origin = ScreenOrigin(*window);
  return Point{point.x - origin.x, point.y - origin.y};
}

bool WindowModel::SetForegroundWindow(WindowHandle handle) {
  if (!IsUiThread()) return OnUiThread([&] { return SetForegroundWindow(handle); });
  // Only top-level windows can be in the foreground, so a child stands for the top-level window
  // above it.
  Window* window = Find(handle);
  while (window != nullptr && window->child) window = Find(window->owner);
  if (window == nullptr || !window->visible) return false;
  Activate(window->handle, true);
  return true;
}

WindowHandle WindowModel::GetForegroundWindow() const {
  if (!IsUiThread()) return OnUiThread([&] { return GetForegroundWindow(); });
  return foreground_;
}

// Returns the previous focus; 0 can mean either that nothing had the focus or that the new handle
// is unknown. Passing 0 takes the focus away.
WindowHandle WindowModel::SetFocus(WindowHandle handle) {
  if (!IsUiThread()) return OnUiThread([&] { return SetFocus(handle); });
  if (handle != 0 && Find(handle) == nullptr) return 0;
  const WindowHandle previous = focus_;
  if (previous == handle) return previous;
  // focus_ changes before the messages go out, so handlers already see the new state. Both windows
  // are looked up just before their message, because the WM_KILLFOCUS handler may destroy the
  // window about to receive the focus.
  focus_ = handle;
  if (previous != 0 && Find(previous) != nullptr) {
    SendMessage(previous, WM_KILLFOCUS, handle, 0);
  }
  if (handle != 0 && Find(handle) != nullptr) {
    SendMessage(handle, WM_SETFOCUS, previous, 0);
  }
  return previous;
}

// ---------------------------------------------------------------------------
// Painting.

void WindowModel::Invalidate(WindowHandle handle, const Rect& rect) {
  if (!IsUiThread()) return OnUiThread([&] { Invalidate(handle, rect); });
  Window* window = Find(handle);
  if (window == nullptr) return;
  const Rect client = GetClientRect(handle);
  // An empty rectangle stands for the whole client area. One that lies completely outside the
  // client area gives an empty intersection and adds nothing.
  const Rect area = rect.IsEmpty() ? client : Intersect(rect, client);
  // A window keeps a single bounding rectangle, so two small areas in opposite corners lead to a
  // repaint of everything between them.
  window->invalid = Union(window->invalid, area);
  WakeUi();
}

void WindowModel::UpdateWindow(WindowHandle handle) {
  if (!IsUiThread()) return OnUiThread([&] { UpdateWindow(handle); });
  const Window* window = Find(handle);
  // A hidden window keeps its invalid area and is left for later.
  if (window == nullptr || window->invalid.IsEmpty() || !IsVisible(handle)) return;
  PaintNow(handle);
}

void WindowModel::Redraw(WindowHandle handle, const Rect& rect) {
  if (!IsUiThread()) return OnUiThread([&] { Redraw(handle, rect); });
  Invalidate(handle, rect);
  UpdateWindow(handle);
}

// Paints at once instead of waiting for the message loop. StartPaint raises paintDepth and this
// method lowers it again, provided the window outlived its WM_PAINT.
void WindowModel::PaintNow(WindowHandle handle) {
  Window* window = Find(handle);
  if (window == nullptr || !StartPaint(*window)) return;
  SendMessage(handle, WM_PAINT, 0, 0);
  window = Find(handle);
  if (window != nullptr) --window->paintDepth;
}

void WindowModel::ResizeBuffer(Window& window, bool allocate) {
  // A window gets its back buffer when it is first painted: child windows
  // that hold a page, and windows shown only through their layered content,
  // never need one.
  if (!allocate && window.buffer.empty()) return;
  const std::int32_t scale = std::max(NativeScale(window), 1);
  // The buffer is measured in device pixels: a 200 by 100 window at scale 2 needs 400 by 200, or
  // 80000 pixels.
  const Size size{window.rect.Width() * scale, window.rect.Height() * scale};
  if (size == window.bufferSize && scale == window.bufferScale) return;
  PixelBuffer buffer(static_cast<std::size_t>(size.cx) * static_cast<std::size_t>(size.cy));
  // An empty buffer for a non-empty size means there is no storage for the pixels. The old buffer
  // stays together with its matching size.
  if (buffer.empty() && size.cx > 0 && size.cy > 0) return;
  // Keep what was painted where the old and new areas overlap; pixels of
  // another scale do not fit and are painted again.
  const bool keep = scale == window.bufferScale;
  const std::int32_t rows = keep ? std::min(size.cy, window.bufferSize.cy) : 0;
  const std::int32_t cols = std::min(size.cx, window.bufferSize.cx);
  for (std::int32_t y = 0; y < rows; ++y) {
    // Rows are copied one at a time because the row length differs between the buffers. When a
    // window grows from 100 to 150 pixels wide, row 2 moves from offset 200 to offset 300.
    std::copy_n(window.buffer.data() + static_cast<std::ptrdiff_t>(y) * window.bufferSize.cx, cols,
                buffer.data() + static_cast<std::ptrdiff_t>(y) * size.cx);
  }
  window.buffer = std::move(buffer);
  window.bufferSize = size;
  window.bufferScale = scale;
}

PaintTarget WindowModel::BeginPaint(WindowHandle handle) {
  if (!IsUiThread()) return OnUiThread([&] { return BeginPaint(handle); });
  Window* window = Find(handle);
  if (window == nullptr) return PaintTarget{};
  // A per-pixel-alpha window shows its layered content, never the buffer.
  ResizeBuffer(*window, !window->alphaLayered);
  PaintTarget target;
  // The view borrows the window's buffer, so it holds only until that buffer is resized or
  // released. The pixel pointer is null when the window has no buffer.
  target.pixels =
      PixelView{window->buffer.empty() ? nullptr : window->buffer.data(), window->bufferSize.cx,
                window->bufferSize.cy, window->bufferSize.cx, window->bufferScale};
  // During a WM_PAINT sent by PaintNow or RunOne, StartPaint has already taken the invalid area,
  // so it is read from paintRect, and repeated calls get the same area. Outside such a message,
  // the area is taken here.
  if (window->paintDepth > 0) {
    target.invalid = window->paintRect;
  } else {
    target.invalid = TakeInvalid(*window);
    window->paintRect = target.invalid;
  }
  return target;
}

Rect WindowModel::UncoveredArea(const Window& window, Rect area) const {
  // Where the key colour or per-pixel alpha may let what lies below show
  // under a child, the window is painted whole.
  if (window.colorKey || window.alphaLayered || area.IsEmpty()) return area;
  // A shown child paints all of its area, so a strip of the area that a
  // child covers from edge to edge (a page under a title bar) is left out;
  // the window's pixels there are never seen, nor touched.
  for (const WindowHandle handle : ChildrenOf(window.handle)) {
    const Window* child = Find(handle);
    if (child == nullptr || !child->visible) continue;
    const Rect& c = child->rect;
    // Take area {0,0,100,100}, a title bar {0,0,100,20} and a page {0,20,100,100}. The title bar
    // moves the top to 20, the page then moves it to 100, and nothing is left to paint. A child
    // that touches neither the top nor the bottom edge trims nothing, because the rest would not
    // be one rectangle.
    if (c.left <= area.left && c.right >= area.right) {
      if (c.top <= area.top && c.bottom > area.top) {
        area.top = std::min(c.bottom, area.bottom);
      } else if (c.bottom >= area.bottom && c.top < area.bottom) {
        area.bottom = std::max(c.top, area.top);
      }
    }
    // The same for children that span the full height, measured against the area already trimmed.
    // After a title bar has moved the top to 20, a side panel {0,20,30,100} spans what is left and
    // moves the left edge to 30. If the panel is visited first, it trims nothing, and the result
    // is merely larger than necessary.
    if (c.top <= area.top && c.bottom >= area.bottom) {
      if (c.left <= area.left && c.right > area.left) {
        area.left = std::min(c.right, area.right);
      } else if (c.right >= area.right && c.left < area.right) {
        area.right = std::max(c.left, area.left);
      }
    }
  }
  return area.IsEmpty() ? Rect{} : area;
}

// Clears the whole invalid area, including the part that children cover, and returns what the
// window itself has to paint.
Rect WindowModel::TakeInvalid(Window& window) {
  const Rect area = UncoveredArea(window, window.invalid);
  window.invalid = Rect{};
  return area;
}

// The invalid area is emptied before the procedure runs, so whatever is invalidated during
// painting is kept for the next paint. When this returns false, paintDepth has not been raised and
// the caller must not lower it.
bool WindowModel::StartPaint(Window& window) {
  window.paintRect = TakeInvalid(window);
  if (window.paintRect.IsEmpty()) return false;
  ++window.paintDepth;
  return true;
}

void WindowModel::UncoverParent(const Window& child, const Rect& old) {
  // An empty rectangle would invalidate the whole parent.
  if (child.child && !old.IsEmpty()) Invalidate(child.owner, old);
}

// Presents the area that BeginPaint reported. It does not touch paintDepth, which belongs to
// PaintNow and RunOne.
void WindowModel::EndPaint(WindowHandle handle) {
  if (!IsUiThread()) return OnUiThread([&] { EndPaint(handle); });
  Window* window = Find(handle);
  if (window == nullptr) return;
  ++window->paintCount;
  NativePresent(*window, window->paintRect);
}

bool WindowModel::SetColorKey(WindowHandle handle, ColorRef key) {
  if (!IsUiThread()) return OnUiThread([&] { return SetColorKey(handle, key); });
  Window* window = Find(handle);
  if (window == nullptr) return false;
  // Only the three colour bytes are kept; MatchesKey ignores the top byte as well.
  window->colorKey = key & 0x00FFFFFFu;
  NativeShape(*window);
  return true;
}

bool WindowModel::UpdateLayered(WindowHandle handle, Point position, const PixelView& surface) {
  if (!IsUiThread()) return OnUiThread([&] { return UpdateLayered(handle, position, surface); });
  Window* window = Find(handle);
  if (window == nullptr || surface.width < 0 || surface.height < 0) return false;
  // A surface with zero width or height may come without pixels. Otherwise it needs a pixel
  // pointer and a stride at least as long as a row.
  if ((surface.width > 0 && surface.height > 0) &&
      (surface.pixels == nullptr || surface.stride < surface.width)) {
    return false;
  }
  // The content is copied into tightly packed rows without the padding of the caller's stride, so
  // the window does not depend on the caller's surface afterwards.
  window->layered.assign(
      static_cast<std::size_t>(surface.width) * static_cast<std::size_t>(surface.height), 0);
  for (std::int32_t y = 0; y < surface.height; ++y) {
    std::copy_n(surface.Row(y), surface.width,
                window->layered.begin() + static_cast<std::ptrdiff_t>(y) * surface.width);
  }
  window->layeredSize = Size{surface.width, surface.height};
  window->alphaLayered = true;
  const Rect rect{position.x, position.y, position.x + surface.width, position.y + surface.height};
  // The copied content and its size are already in place here, so handlers of the move and size
  // messages find them up to date. The presentation below needs a new lookup because those
  // handlers may destroy the window.
  ApplyGeometry(handle, rect, true, false);
  window = Find(handle);
  if (window != nullptr) NativePresent(*window, Rect{0, 0, surface.width, surface.height});
  return true;
}

bool WindowModel::SetWindowRegion(WindowHandle handle, const Rect& region) {
  if (!IsUiThread()) return OnUiThread([&] { return SetWindowRegion(handle, region); });
  Window* window = Find(handle);
  if (window == nullptr) return false;
  window->region = region;
  NativeShape(*window);
  return true;
}

bool WindowModel::GetDragFullWindows() const { return dragFullWindows_; }
void WindowModel::SetDragFullWindows(bool on) { dragFullWindows_ = on; }

// ---------------------------------------------------------------------------
// Messages.

bool WindowModel::PostMessage(WindowHandle window, std::uint32_t message, WParam wParam,
                              LParam lParam) {
  {
    std::lock_guard lock(queueMutex_);
    if (closing_) return false;
    // Window 0 is accepted: such a message reaches only the filter of the message loop. A return
    // value of true means queued, not delivered, since DestroyWindow discards what is still
    // waiting for its window.
    if (window != 0 && !live_.contains(window)) return false;
    queue_.push_back(Item{Message{window, message, wParam, lParam}, {}});
    // Waking under the lock: once the lock is released a worker touches
    // nothing of the window system, which may then be destroyed.
    queueCv_.notify_all();
    WakeUi();
  }
  return true;
}

void WindowModel::PostQuitMessage(int exitCode) {
  {
    std::lock_guard lock(queueMutex_);
    // The quit request joins the end of the queue, so messages posted earlier are handled first.
    // The exit code travels in wParam, and RunMessageLoop returns it.
    queue_.push_back(Item{Message{0, WM_QUIT, static_cast<WParam>(exitCode), 0}, {}});
    queueCv_.notify_all();
    WakeUi();
  }
}

// Calls the procedure directly, ahead of anything waiting in the queue. From a worker thread the
// call waits until the UI thread has run it. A missing window gives 0.
LResult WindowModel::SendMessage(WindowHandle handle, std::uint32_t message, WParam wParam,
                                 LParam lParam) {
  if (!IsUiThread())
    return OnUiThread([&] { return SendMessage(handle, message, wParam, lParam); });
  const Window* window = Find(handle);
  if (window == nullptr) return 0;
  // A copy: the procedure may destroy its own window.
  const WindowProc proc = window->proc;
  return proc(handle, message, wParam, lParam);
}

LResult WindowModel::DefWindowProc(WindowHandle handle, std::uint32_t message, WParam wParam,
                                   LParam /*lParam*/) {
  if (Find(handle) == nullptr) return 0;
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(handle);
      return 0;
    case WM_SYSCOMMAND: {
      // The low four bits of a system command carry extra detail and are masked off before
      // comparing. With the Win32 values, 0xF008 splits into SC_SIZE (0xF000) and edge 8, the
      // bottom right corner.
      const std::uint32_t command = static_cast<std::uint32_t>(wParam) & 0xFFF0u;
      if (command == SC_MOVE) {
        RunMoveLoop(handle, static_cast<std::uint32_t>(wParam));
      } else if (command == SC_SIZE) {
        const std::uint32_t edge = static_cast<std::uint32_t>(wParam) & 0x000Fu;
        // A size command without a valid edge is ignored, because the loop would not know which
        // side to drag.
        if (edge >= WMSZ_LEFT && edge <= WMSZ_BOTTOMRIGHT) RunSizeLoop(handle, edge);
      } else if (command == SC_MINIMIZE) {
        ShowWindow(handle, SW_MINIMIZE);
      } else if (command == SC_MAXIMIZE) {
        ShowWindow(handle, SW_MAXIMIZE);
      } else if (command == SC_RESTORE) {
        ShowWindow(handle, SW_RESTORE);
      } else if (command == SC_CLOSE) {
        // Goes through WM_CLOSE rather than destroying the window directly, so its procedure can
        // refuse or ask first.
        SendMessage(handle, WM_CLOSE, 0, 0);
      }
      return 0;
    }
    default:
      return 0;
  }
}

void WindowModel::RunOnUiThread(const std::function<void()>& work) {
  // On the UI thread the work runs immediately. Queuing it and waiting would block the very thread
  // that has to run it.
  if (IsUiThread()) {
    work();
    return;
  }
  auto promise = std::make_shared<std::promise<void>>();
  std::future<void> done = promise->get_future();
  {
    std::lock_guard lock(queueMutex_);
    // Once closing has begun, the method returns without running the work.
    if (closing_) return;
    // The queued task holds the only reference to the promise, so dropping
    // the task unrun releases the waiting worker.
    queue_.push_back(Item{Message{}, [&work, p = std::move(promise)] {
                            // The work is captured by reference. That holds because the worker
                            // stays in done.get() until the task has either run or been destroyed.
                            work();
                            p->set_value();
                          }});
    queueCv_.notify_all();
    WakeUi();
  }
  try {
    done.get();
  } catch (const std::future_error&) {
    // The window system went away before the work ran.
  }
}

bool WindowModel::IsUiThread() const { return std::this_thread::get_id() == uiThread_; }

void WindowModel::WaitForWork() {
  // A wake-up without a queued item does not end this wait. Painting needs no item: invalid areas
  // change on the UI thread, and RunOne looks for them before a loop gets here.
  std::unique_lock lock(queueMutex_);
  queueCv_.wait(lock, [this] { return !queue_.empty() || closing_; });
}

void WindowModel::WakeUi() { queueCv_.notify_all(); }

// Paint messages are not queued but made here when a window needs one. Hidden and minimised
// windows are passed over and keep their invalid area.
bool WindowModel::TakePaint(Item& item) {
  for (const auto& [handle, window] : windows_) {
    if (window->invalid.IsEmpty() || !IsVisible(handle) || window->iconic) continue;
    // Nothing to paint where the children cover all of the invalid area.
    if (UncoveredArea(*window, window->invalid).IsEmpty()) {
      window->invalid = Rect{};
      continue;
    }
    item = Item{Message{handle, WM_PAINT, 0, 0}, {}};
    return true;
  }
  return false;
}

bool WindowModel::TakeItem(Item& item, bool nested) {
  {
    std::lock_guard lock(queueMutex_);
    // Painting waits until the queue is empty, so several invalidations made while messages are
    // handled merge into one paint.
    if (!queue_.empty()) {
      if (nested && queue_.front().message.message == WM_QUIT && !queue_.front().task) {
        // A modal loop leaves the quit request to the outer loop, but
        // still runs the tasks queued behind it.
        const auto task = std::find_if(queue_.begin(), queue_.end(),
                                       [](const Item& i) { return static_cast<bool>(i.task); });
        if (task == queue_.end()) return false;
        item = std::move(*task);
        queue_.erase(task);
        return true;
      }
      item = std::move(queue_.front());
      queue_.pop_front();
      return true;
    }
  }
  return TakePaint(item);
}

// Handles at most one task, message or paint and returns false only if it found nothing to do. The
// loops use that result to decide whether to wait.
bool WindowModel::RunOne(const MessageFilter* filter, bool nested, std::optional<int>* quit) {
  Item item;
  if (!TakeItem(item, nested)) return false;
  if (item.task) {
    item.task();
    return true;
  }
  Message& message = item.message;
  if (message.message == WM_QUIT) {
    if (quit != nullptr) *quit = static_cast<int>(message.wParam);
    return true;
  }
  if (message.message == WM_PAINT) {
    // The paint message carries the area accumulated so far; it is valid
    // again once the procedure ran, whether or not it painted.
    Window* window = Find(message.window);
    // An earlier step may have left nothing to paint. The result is still true, because an item
    // was taken and the loop should look for the next one.
    if (window == nullptr || window->invalid.IsEmpty() || !StartPaint(*window)) return true;
  }
  // The filter sees the message first and can consume it. Messages without a window end here
  // either way, as there is no procedure to send them to.
  const bool consumed = filter != nullptr && *filter && (*filter)(message);
  if (!consumed && message.window != 0) {
    SendMessage(message.window, message.message, message.wParam, message.lParam);
  }
  // Balances the increment made by StartPaint, even if the filter consumed the message. Without
  // it, a later BeginPaint outside a paint would return the old paintRect.
  if (message.message == WM_PAINT) {
    Window* window = Find(message.window);
    if (window != nullptr) --window->paintDepth;
  }
  return true;
}

int WindowModel::RunMessageLoop(const MessageFilter& filter) {
  for (int run = 1;; ++run) {
    std::optional<int> quit;
    if (RunOne(&filter, false, &quit)) {
      if (quit) return *quit;
      // A flood of posted messages must not starve the display's input.
      if (run % kItemsBetweenPolls == 0) PollNative();
      continue;
    }
    WaitForWork();
  }
}

// Runs queued work until done() is true, for the time of a modal operation. No filter is applied,
// so messages go straight to their windows.
void WindowModel::RunNestedLoop(const std::function<bool()>& done) {
  for (int run = 1; !done(); ++run) {
    if (RunOne(nullptr, true, nullptr)) {
      if (run % kItemsBetweenPolls == 0) PollNative();
      continue;
    }
    // Asked again just before blocking; if the condition has become true by now, waiting would
    // hold the loop until some unrelated item arrived.
    if (done()) break;
    WaitForWork();
  }
}

void WindowModel::DropQueued(WindowHandle handle) {
  std::lock_guard lock(queueMutex_);
  // Tasks are kept because they do not belong to a window. Messages for the destroyed window would
  // find no procedure, but a filter would still see them.
  std::erase_if(queue_,
                [handle](const Item& item) { return !item.task && item.message.window == handle; });
}

// ---------------------------------------------------------------------------
// Internal state.

WindowModel::Window* WindowModel::Find(WindowHandle handle) {
  // The map owns the windows through pointers, so the result stays valid until the window is
  // erased. Sending a message can cause exactly that, which is why callers look the handle up
  // again afterwards.
  const auto it = windows_.find(handle);
  return it == windows_.end() ? nullptr : it->second.get();
}

const WindowModel::Window* WindowModel::Find(WindowHandle handle) const {
  const auto it = windows_.find(handle);
  return it == windows_.end() ? nullptr : it->second.get();
}

// Returns a separate list of direct children, so a caller can destroy windows while going through
// it.
std::vector<WindowHandle> WindowModel::ChildrenOf(WindowHandle parent) const {
  std::vector<WindowHandle> children;
  for (const auto& [h, w] : windows_) {
    if (w->child && w->owner == parent) children.push_back(h);
  }
  return children;
}

// A child's rectangle is relative to its parent, so the offsets are summed up to the top-level
// window. The climb stops there: a top-level window's owner does not shift it.
Point WindowModel::ScreenOrigin(const Window& window) const {
  Point origin{window.rect.left, window.rect.top};
  const Window* current = &window;
  while (current->child) {
    current = Find(current->owner);
    if (current == nullptr) break;
    origin.x += current->rect.left;
    origin.y += current->rect.top;
  }
  return origin;
}

bool WindowModel::IsTopMostWindow(const Window& window) const {
  return (window.exStyle & WS_EX_TOPMOST) != 0;
}

// A tool window is left out even if it also has WS_EX_APPWINDOW. An owned window is listed only if
// it has that bit.
bool WindowModel::ListedInTaskbar(const Window& window) const {
  if (window.child || (window.exStyle & WS_EX_TOOLWINDOW) != 0) return false;
  return window.owner == 0 || (window.exStyle & WS_EX_APPWINDOW) != 0;
}

// The view borrows the window's storage and must not be used after the buffer or the layered
// content is replaced or released.
PixelView WindowModel::ShownPixels(const Window& window) const {
  if (window.alphaLayered) {
    return PixelView{const_cast<std::uint32_t*>(window.layered.data()), window.layeredSize.cx,
                     window.layeredSize.cy, window.layeredSize.cx};
  }
  return PixelView{const_cast<std::uint32_t*>(window.buffer.data()), window.bufferSize.cx,
                   window.bufferSize.cy, window.bufferSize.cx, window.bufferScale};
}

bool WindowModel::PixelTakesInput(const Window& window, Point client) const {
  if (!Rect{0, 0, window.rect.Width(), window.rect.Height()}.Contains(client.x, client.y)) {
    return false;
  }
  if (window.region && !window.region->Contains(client.x, client.y)) return false;
  const PixelView shown = ShownPixels(window);
  // A logical pixel is decided by its top-left device pixel.
  const Point at{client.x * shown.scale, client.y * shown.scale};
  // What happens without a pixel at this place depends on the kind of window. A per-pixel-alpha
  // window lets the point through, while an ordinary window, with or without a colour key, still
  // takes it.
  const bool inside = at.x < shown.width && at.y < shown.height;
  if (window.alphaLayered) {
    // An alpha of 0 lets the point through; an alpha of 1 is already enough to take it.
    return inside && (shown.Row(at.y)[at.x] >> 24) != 0;
  }
  if (window.colorKey && inside) {
    return !MatchesKey(shown.Row(at.y)[at.x], *window.colorKey);
  }
  return true;
}

WindowHandle WindowModel::WindowAtPoint(Point screen) const {
  for (const WindowHandle handle : zOrder_) {
    const Window* window = Find(handle);
    if (window == nullptr || !window->visible || window->iconic) continue;
    const Point client{screen.x - window->rect.left, screen.y - window->rect.top};
    // A point on a transparent pixel or outside the region goes on to the next window below.
    if (!PixelTakesInput(*window, client)) continue;
    // The last created child on top takes the point.
    WindowHandle target = handle;
    // Each pass goes one level down, until no visible child contains the point. Children are
    // tested by their rectangle alone, not by region, colour key or alpha.
    for (bool descended = true; descended;) {
      descended = false;
      const auto children = ChildrenOf(target);
      for (auto it = children.rbegin(); it != children.rend(); ++it) {
        const Window* c = Find(*it);
        const Point origin = ScreenOrigin(*c);
        if (c->visible &&
            Rect{origin.x, origin.y, origin.x + c->rect.Width(), origin.y + c->rect.Height()}
                .Contains(screen.x, screen.y)) {
          target = *it;
          descended = true;
          break;
        }
      }
    }
    return target;
  }
  return 0;
}

std::size_t WindowModel::QueuedCount() const {
  std::lock_guard lock(queueMutex_);
  return queue_.size();
}

std::uint32_t WindowModel::KeyState() const { return buttons_; }

void WindowModel::SetButtonState(bool left, bool down) {
  const std::uint32_t bit = left ? MK_LBUTTON : MK_RBUTTON;
  buttons_ = down ? (buttons_ | bit) : (buttons_ & ~bit);
}

// Runs as a queued task, so the window may have been destroyed or shown again since it was hidden.
// In both cases nothing is released.
void WindowModel::ReleaseHiddenPixels(WindowHandle handle) {
  Window* window = Find(handle);
  if (window == nullptr || window->visible) return;
  if (window->buffer.empty() && window->layered.empty()) return;
  if (!window->buffer.empty()) {
    window->buffer = PixelBuffer();
    window->bufferSize = Size{};
    // Tells SetVisibleState to paint the window before it is displayed again.
    window->bufferReleased = true;
  }
  // Swapping with a temporary gives the memory back, whereas clear() would keep the capacity.
  std::vector<std::uint32_t>().swap(window->layered);
  window->layeredSize = Size{};
  NativePixelsReleased(*window);
}

// Queues the task without waiting for it. Once closing has begun, the task is dropped without
// notice.
void WindowModel::PostTask(std::function<void()> task) {
  {
    std::lock_guard lock(queueMutex_);
    if (closing_) return;
    queue_.push_back(Item{Message{}, std::move(task)});
    queueCv_.notify_all();
    WakeUi();
  }
}

void WindowModel::GeometryChangedNatively(WindowHandle handle, const Rect& rect) {
  const Window* window = Find(handle);
  if (window == nullptr) return;
  // The final false stops the change from being sent back to the native window that reported it.
  ApplyGeometry(handle, rect, true, window->maximized, false);
}

void WindowModel::IconicChangedNatively(WindowHandle handle, bool iconic) {
  const Window* window = Find(handle);
  if (window == nullptr || window->child || !window->visible) return;
  // With native set to false, the reporting window is not told again, but the other windows in its
  // group still are.
  SetGroupIconic(handle, iconic, false);
}

void WindowModel::MaximizedChangedNatively(WindowHandle handle, bool maximized) {
  Window* window = Find(handle);
  if (window == nullptr || window->maximized == maximized) return;
  // The current rectangle is saved as the one to return to, so this has to run before the
  // maximised size is applied through GeometryChangedNatively.
  if (maximized) window->restoreRect = window->rect;
  window->maximized = maximized;
}

// Climbs to the topmost owner, then collects what it owns at all levels. If A owns B and B owns C,
// starting from C gives A, B, C. Hidden members are dropped, except the window asked about.
std::vector<WindowHandle> WindowModel::OwnerGroup(WindowHandle handle) const {
  const Window* root = Find(handle);
  while (root != nullptr && root->owner != 0 && Find(root->owner) != nullptr) {
    root = Find(root->owner);
  }
  std::vector<WindowHandle> group;
  if (root == nullptr || root->child) return group;
  group.push_back(root->handle);
  // The list grows while it is being walked, so newly added windows are searched for owned ones
  // too. An index is used because push_back may invalidate iterators.
  for (std::size_t i = 0; i < group.size(); ++i) {
    for (const auto& [h, w] : windows_) {
      if (!w->child && w->owner == group[i] && !w->destroying) group.push_back(h);
    }
  }
  std::erase_if(group, [this, handle](WindowHandle h) {
    const Window* w = Find(h);
    return h != handle && (w == nullptr || !w->visible);
  });
  return group;
}

void WindowModel::SetGroupIconic(WindowHandle origin, bool iconic, bool native) {
  for (const WindowHandle h : OwnerGroup(origin)) {
    Window* window = Find(h);
    // Members already in the requested state are skipped, so they get no second size message.
    if (window == nullptr || window->iconic == iconic) continue;
    // A window has to be shown before it can be minimised. The hidden one that can occur here is
    // the origin, since OwnerGroup drops the others.
    if (iconic) SetVisibleState(h, true);
    window = Find(h);
    if (window == nullptr) continue;
    window->iconic = iconic;
    if (native || h != origin) NativeVisibility(*window);
    if (iconic) {
      SendMessage(h, WM_SIZE, SIZE_MINIMIZED, 0);
      if (foreground_ == h) Activate(h, false);
    } else {
      // TakePaint skipped the window while it was minimised, so it is now painted whole. Its
      // rectangle was not changed by minimising and is reported as the restored size.
      window->invalid = GetClientRect(h);
      SendMessage(h, WM_SIZE, window->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
                  MakeLParam(window->rect.Width(), window->rect.Height()));
    }
  }
}

std::vector<WindowHandle> WindowModel::FollowNativeOrder(const std::vector<WindowHandle>& shown) {
  // Raising from back to front leaves the first entry on top. The result can still differ from the
  // input: for shown A, B, C with only B topmost and no owners among them, the model ends with B,
  // A, C.
  for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
    if (Find(*it) != nullptr) RaiseInBand(*it, true);
  }
  std::vector<WindowHandle> desired;
  for (const WindowHandle h : zOrder_) {
    if (std::find(shown.begin(), shown.end(), h) != shown.end()) desired.push_back(h);
  }
  return desired;
}

void WindowModel::ApplyGeometry(WindowHandle handle, const Rect& rect, bool sendMessages,
                                bool maximized, bool native) {
  Window* window = Find(handle);
  if (window == nullptr) return;
  const Rect old = window->rect;
  window->rect = rect;
  const bool moved = old.left != rect.left || old.top != rect.top;
  const bool sized = old.Width() != rect.Width() || old.Height() != rect.Height();
  // An unchanged rectangle produces no native call and no message, which also ends the exchange
  // when both sides report the same geometry.
  if (!moved && !sized) return;
  // Moving or resizing a visible child exposes parts of its parent, so the area it covered before
  // is painted again.
  if (window->visible) UncoverParent(*window, old);
  if (sized) {
    ResizeBuffer(*window, false);
    // The class redraws on every horizontal and vertical size change.
    window->invalid = GetClientRect(handle);
  }
  if (native) NativeGeometry(*window);
  if (!sendMessages) return;
  if (moved) {
    const Point origin = ScreenOrigin(*window);
    // The position is given in screen coordinates, for child windows too.
    SendMessage(handle, WM_MOVE, 0, MakeLParam(origin.x, origin.y));
  }
  // The WM_MOVE handler may have destroyed the window.
  if (sized && Find(handle) != nullptr) {
    SendMessage(handle, WM_SIZE, maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
                MakeLParam(rect.Width(), rect.Height()));
  }
}

void WindowModel::SetVisibleState(WindowHandle handle, bool visible) {
  Window* window = Find(handle);
  if (window == nullptr || window->visible == visible) return;
  // The message goes out before the flag changes, so the handler still sees the old state. It may
  // also destroy the window, hence the new lookup.
  SendMessage(handle, WM_SHOWWINDOW, visible ? 1 : 0, 0);
  window = Find(handle);
  if (window == nullptr) return;
  window->visible = visible;
  if (!visible) UncoverParent(*window, window->rect);
  // A window that appears is painted whole. One whose back buffer went
  // while it was hidden is painted before the display shows it, so it never
  // shows an empty buffer.
  if (visible) {
    window->invalid = GetClientRect(handle);
    if (window->bufferReleased && !window->iconic) {
      window->bufferReleased = false;
      PaintNow(handle);
      window = Find(handle);
      if (window == nullptr || !window->visible) return;
    }
  }
  // A hidden top-level window gives its back buffer up once the queue gets
  // there, so a window hidden and shown again in one go (a form moving
  // itself into place) keeps its pixels; showing it after that paints it
  // anew.
  // A per-pixel-alpha window lets its content go the same way; its owner
  // hands it over again when the window is shown (WM_SHOWWINDOW).
  if (!visible && !window->child && (!window->buffer.empty() || !window->layered.empty())) {
    // The task holds the handle rather than the window pointer, because the window may be gone
    // when the task runs.
    PostTask([this, handle] { ReleaseHiddenPixels(handle); });
  }
  NativeVisibility(*window);
  if (!visible) {
    if (foreground_ == handle) {
      foreground_ = 0;
      const Window* owner = Find(window->owner);
      // The foreground falls back to the owner only if that is a visible top-level window;
      // otherwise no window has it.
      if (owner != nullptr && owner->visible && !owner->child && !window->child) {
        Activate(owner->handle, true);
      }
    }
    // If the owner was activated above, SetFocus has normally moved the focus already. Otherwise
    // it is cleared here without a WM_KILLFOCUS.
    if (focus_ == handle) focus_ = 0;
  }
  WakeUi();
}

void WindowModel::Activate(WindowHandle handle, bool activate, bool raise) {
  if (!activate) {
    // Only the foreground window can be deactivated. No successor is chosen; that is left to the
    // caller.
    if (foreground_ != handle) return;
    foreground_ = 0;
    SendMessage(handle, WM_ACTIVATE, WA_INACTIVE, 0);
    return;
  }
  Window* window = Find(handle);
  if (window == nullptr || window->child) return;
  // The model already has this window in front, so only the native side is told: no messages are
  // sent and the order stays the same.
  if (foreground_ == handle) {
    NativeActivate(*window);
    return;
  }
  const WindowHandle previous = foreground_;
  // Recorded before any message is sent, so handlers that ask for the foreground window get the
  // new one.
  foreground_ = handle;
  if (raise) {
    RaiseInBand(handle, true);
    NativeZOrder();
  }
  if (previous != 0 && Find(previous) != nullptr) {
    SendMessage(previous, WM_ACTIVATE, WA_INACTIVE, handle);
  }
  // The previous window's handler may have destroyed the one being activated.
  if (Find(handle) == nullptr) return;
  SendMessage(handle, WM_ACTIVATE, WA_ACTIVE, previous);
  window = Find(handle);
  if (window == nullptr) return;
  NativeActivate(*window);
  SetFocus(handle);
}

void WindowModel::Restack(WindowHandle handle, InsertAfter insertAfter) {
  Window* window = Find(handle);
  if (window == nullptr) return;
  switch (insertAfter) {
    case InsertAfter::TopMost:
      window->exStyle |= WS_EX_TOPMOST;
      RaiseInBand(handle, true);
      break;
    case InsertAfter::NoTopMost:
      window->exStyle &= ~WS_EX_TOPMOST;
      RaiseInBand(handle, true);
      break;
    case InsertAfter::Top:
      RaiseInBand(handle, true);
      break;
    case InsertAfter::Bottom:
      // A window sent to the bottom loses its topmost state, since it would otherwise stand below
      // the ordinary windows while belonging to the upper band.
      window->exStyle &= ~WS_EX_TOPMOST;
      std::erase(zOrder_, handle);
      zOrder_.push_back(handle);
      break;
    case InsertAfter::None:
      return;
  }
  // Most of the cases above can change the topmost bit, so the style is passed on along with the
  // order.
  NativeStyle(*window);
  NativeZOrder();
}

// zOrder_ runs from front to back, with the topmost windows ahead of the ordinary ones. With T1,
// T2, N1, N2, raising N2 gives T1, T2, N2, N1, and raising T2 gives T2, T1, N1, N2.
void WindowModel::RaiseInBand(WindowHandle handle, bool keepOwnedAbove) {
  const Window* window = Find(handle);
  if (window == nullptr || window->child) return;
  std::erase(zOrder_, handle);
  auto position = zOrder_.begin();
  if (!IsTopMostWindow(*window)) {
    position = std::find_if(zOrder_.begin(), zOrder_.end(), [this](WindowHandle h) {
      const Window* w = Find(h);
      return w != nullptr && !IsTopMostWindow(*w);
    });
  }
  // If there is no ordinary window yet, the search ends at the end of the list and the window goes
  // behind the topmost ones.
  zOrder_.insert(position, handle);
  if (!keepOwnedAbove) return;
  // Owned windows stay above their owner, as on the classic desktop.
  for (const auto& [h, w] : windows_) {
    // Owned windows are raised after their owner and so land above it within the same band. The
    // recursion does the same for the windows they own.
    if (!w->child && w->owner == handle && h != handle) RaiseInBand(h, true);
  }
}

}  // namespace platform
