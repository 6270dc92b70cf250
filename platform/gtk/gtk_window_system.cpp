#include "platform/gtk/gtk_window_system.h"

#include <gdk/gdkx.h>
// Xlib's macro would shadow InsertAfter::None.
#undef None
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <system_error>

#include "platform/gtk/device_scale.h"
#include "platform/gtk/icon_pixbuf.h"
#include "platform/gtk/shape_mask.h"
#include "platform/gtk/tray.h"
#include "platform/gtk/utf8.h"
#include "platform/gtk/x11_desktop.h"
#include "platform/window_model.h"
#include "res/resources.h"

namespace platform::gtk {
namespace {

// Allocations from this size on are mapped from the system on their own.
constexpr int kPixelBlockThreshold = 1024 * 1024;

class GtkWindowSystem;
GtkWindowSystem* g_system = nullptr;

constexpr const char* kHandleKey = "kx-window-handle";
constexpr guint kLoopPollMs = 10;
// How long a window manager may take to answer a placement before a report
// that does not match it counts as the manager's own doing.
constexpr guint kAnswerMs = 300;
// Rows of per-pixel-alpha content made unblended at a time while drawing.
constexpr int kUnblendedBandRows = 64;

// The container of a window's children. It asks for no size of its own, so
// what its children ask for never becomes the window's minimum size; each
// child is still given the size it asks for, where it is placed.
struct KxPlacement {
  GtkFixed parent;
};
struct KxPlacementClass {
  GtkFixedClass parent_class;
};
G_DEFINE_TYPE(KxPlacement, kx_placement, GTK_TYPE_FIXED)

void kx_placement_init(KxPlacement*) {}

void AskNoSize(GtkWidget*, gint* minimum, gint* natural) {
  *minimum = 0;
  *natural = 0;
}

void kx_placement_class_init(KxPlacementClass* klass) {
  GtkWidgetClass* widget = GTK_WIDGET_CLASS(klass);
  widget->get_preferred_width = AskNoSize;
  widget->get_preferred_height = AskNoSize;
}

GtkWidget* NewPlacement() { return GTK_WIDGET(g_object_new(kx_placement_get_type(), nullptr)); }

std::uint32_t KeyStateOf(guint state) {
  std::uint32_t flags = 0;
  if ((state & GDK_BUTTON1_MASK) != 0) flags |= MK_LBUTTON;
  if ((state & GDK_BUTTON3_MASK) != 0) flags |= MK_RBUTTON;
  if ((state & GDK_SHIFT_MASK) != 0) flags |= MK_SHIFT;
  if ((state & GDK_CONTROL_MASK) != 0) flags |= MK_CONTROL;
  return flags;
}

WindowHandle HandleOf(gpointer widget) {
  return reinterpret_cast<WindowHandle>(g_object_get_data(G_OBJECT(widget), kHandleKey));
}

GdkCursor* LoadCursor(GdkDisplay* display, Cursor cursor) {
  struct Names {
    const char* name;
    GdkCursorType fallback;
  };
  Names names{"default", GDK_LEFT_PTR};
  switch (cursor) {
    case Cursor::Arrow:
      break;
    case Cursor::Hand:
      names = {"pointer", GDK_HAND2};
      break;
    case Cursor::SizeWE:
      names = {"ew-resize", GDK_SB_H_DOUBLE_ARROW};
      break;
    case Cursor::SizeNS:
      names = {"ns-resize", GDK_SB_V_DOUBLE_ARROW};
      break;
    case Cursor::SizeNWSE:
      names = {"nwse-resize", GDK_BOTTOM_RIGHT_CORNER};
      break;
    case Cursor::SizeNESW:
      names = {"nesw-resize", GDK_BOTTOM_LEFT_CORNER};
      break;
  }
  GdkCursor* loaded = gdk_cursor_new_from_name(display, names.name);
  if (loaded == nullptr) loaded = gdk_cursor_new_for_display(display, names.fallback);
  return loaded;
}

// Menu texts mark their access key with "&"; GTK marks it with "_".
std::string MnemonicText(const std::wstring& text) {
  std::wstring converted;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'_') {
      converted += L"__";
    } else if (text[i] == L'&') {
      if (i + 1 < text.size() && text[i + 1] == L'&') {
        converted += L'&';
        ++i;
      } else {
        converted += L'_';
      }
    } else {
      converted += text[i];
    }
  }
  return ToUtf8(converted);
}

class GtkWindowSystem final : public WindowModel {
 public:
  explicit GtkWindowSystem(GdkDisplay* display)
      : display_(display), screen_(gdk_display_get_default_screen(display)) {
    g_system = this;
    // A window manager restacks windows on its own (a click raises the
    // window under it); its published stacking tells when.
    GdkWindow* root = gdk_screen_get_root_window(screen_);
    // Requests to the window manager are sent to the root window too; those
    // for the launcher's own windows are seen there (see OnRootEvent).
    gdk_window_set_events(root, GdkEventMask(gdk_window_get_events(root) |
                                             GDK_PROPERTY_CHANGE_MASK | GDK_SUBSTRUCTURE_MASK));
    gdk_window_add_filter(root, OnRootEvent, this);
    // Such a request names the window it is about, so only a filter of every
    // event sees it.
    gdk_window_add_filter(nullptr, OnAnyEvent, this);
    stackingAtom_ = gdk_x11_get_xatom_by_name_for_display(display_, "_NET_CLIENT_LIST_STACKING");
    changeStateAtom_ = gdk_x11_get_xatom_by_name_for_display(display_, "WM_CHANGE_STATE");
    // A compositor may start or stop at any time (its _NET_WM_CM_S0
    // selection changes owner); per-pixel-alpha windows follow.
    compositedChanged_ =
        g_signal_connect(screen_, "composited-changed", G_CALLBACK(OnCompositedChanged), this);
  }

  ~GtkWindowSystem() override {
    CancelPendingTasks();
    g_signal_handler_disconnect(screen_, compositedChanged_);
    gdk_window_remove_filter(gdk_screen_get_root_window(screen_), OnRootEvent, this);
    gdk_window_remove_filter(nullptr, OnAnyEvent, this);
    if (stackingIdle_ != 0) g_source_remove(stackingIdle_);
    tray_.clear();
    for (auto& [handle, native] : natives_) {
      DropShapes(native);
      if (native.hoverTimer != 0) g_source_remove(native.hoverTimer);
      if (native.answerTimer != 0) g_source_remove(native.answerTimer);
      if (native.window != nullptr) gtk_widget_destroy(native.window);
    }
    natives_.clear();
    for (auto& [kind, cursor] : cursors_) g_object_unref(cursor);
    for (auto& [id, list] : icons_) {
      if (list.pending.valid()) list.pixbufs = list.pending.get();
      for (GdkPixbuf* pixbuf : list.pixbufs) g_object_unref(pixbuf);
    }
    if (g_system == this) g_system = nullptr;
  }

  bool RegisterClass(const WindowClass& windowClass) override {
    if (!WindowModel::RegisterClass(windowClass)) return false;
    if (IsUiThread()) PrepareIcons(windowClass.iconResource);
    return true;
  }

  GtkWidget* Container(WindowHandle handle) {
    const auto it = natives_.find(handle);
    return it == natives_.end() ? nullptr : it->second.fixed;
  }

  GtkWidget* TopLevel(WindowHandle handle) {
    const auto it = natives_.find(handle);
    return it == natives_.end() ? nullptr : it->second.window;
  }

  // The window's GtkWindow, realized now if it was not yet.
  GtkWidget* Realize(WindowHandle handle) {
    GtkWidget* top = TopLevel(handle);
    if (top != nullptr && !gtk_widget_get_realized(top)) gtk_widget_realize(top);
    return top;
  }

  bool Place(WindowHandle handle, GtkWidget* child, const Rect& rect) {
    const auto it = natives_.find(handle);
    if (it == natives_.end() || child == nullptr) return false;
    GtkFixed* fixed = GTK_FIXED(it->second.fixed);
    if (gtk_widget_get_parent(child) == nullptr) {
      gtk_fixed_put(fixed, child, rect.left, rect.top);
      gtk_widget_show(child);
    } else {
      gtk_fixed_move(fixed, child, rect.left, rect.top);
    }
    gtk_widget_set_size_request(child, std::max(rect.Width(), 0), std::max(rect.Height(), 0));
    it->second.placed[child] = rect;
    UpdateShape(TopOf(handle));
    return true;
  }

  void Remove(WindowHandle handle, GtkWidget* child) {
    const auto it = natives_.find(handle);
    if (it == natives_.end() || child == nullptr) return;
    if (gtk_widget_get_parent(child) == it->second.fixed) {
      gtk_container_remove(GTK_CONTAINER(it->second.fixed), child);
    }
    it->second.placed.erase(child);
    UpdateShape(TopOf(handle));
  }

  bool RunUntilDone(const std::function<bool()>& done, int timeoutMs) {
    bool timedOut = false;
    const guint timer = g_timeout_add(
        static_cast<guint>(std::max(timeoutMs, 0)),
        [](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &timedOut);
    RunNestedLoop([&] { return timedOut || done(); });
    if (!timedOut) g_source_remove(timer);
    return done();
  }

  // WindowSystem operations that need the display.
  bool TrackMouse(WindowHandle handle, std::uint32_t flags, std::uint32_t hoverMs) override {
    if (!IsUiThread()) return OnUiThread([&] { return TrackMouse(handle, flags, hoverMs); });
    Window* window = Find(TopOf(handle));
    if (window == nullptr) return false;
    Native& native = natives_[window->handle];
    const std::uint32_t kinds = flags & (TME_HOVER | TME_LEAVE);
    if ((flags & TME_CANCEL) != 0) {
      window->trackFlags &= ~kinds;
      if ((kinds & TME_HOVER) != 0) StopHoverTimer(native);
      return true;
    }
    window->trackFlags |= kinds;
    window->hoverMs = hoverMs == 0 ? 400 : hoverMs;
    if ((kinds & TME_HOVER) != 0) StartHoverTimer(window->handle);
    // Asking for a leave while the pointer is elsewhere reports it at once.
    if ((kinds & TME_LEAVE) != 0 && !native.pointerInside) {
      window->trackFlags &= ~(TME_LEAVE | TME_HOVER);
      StopHoverTimer(native);
      PostMessage(window->handle, WM_MOUSELEAVE, 0, 0);
    }
    return true;
  }

  void SetCursor(Cursor cursor) override {
    if (!IsUiThread()) return OnUiThread([&] { SetCursor(cursor); });
    cursorSerial_ = moveSerial_;
    ApplyCursor(cursor);
  }

  Point GetCursorPos() const override {
    if (!IsUiThread()) return OnUiThread([&] { return GetCursorPos(); });
    gint x = 0;
    gint y = 0;
    GdkSeat* seat = gdk_display_get_default_seat(display_);
    GdkDevice* pointer = seat == nullptr ? nullptr : gdk_seat_get_pointer(seat);
    if (pointer != nullptr) gdk_device_get_position(pointer, nullptr, &x, &y);
    return Point{x, y};
  }

  Rect GetWorkArea() const override {
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display_);
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display_, 0);
    // A window manager publishes the work area and GDK cuts it to the
    // primary monitor; with none, GDK gives the whole monitor, so the root
    // window's _NET_WORKAREA (set by a panel or by hand) is read directly.
    if (monitor != nullptr && WindowManagerRunning(screen_)) {
      GdkRectangle area;
      gdk_monitor_get_workarea(monitor, &area);
      return Rect{area.x, area.y, area.x + area.width, area.y + area.height};
    }
    // The root window's property is in device pixels.
    if (const auto area = RootWorkArea(display_)) {
      return LogicalRect(*area, gdk_window_get_scale_factor(gdk_screen_get_root_window(screen_)));
    }
    if (monitor == nullptr) return Rect{0, 0, 1920, 1080};
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    return Rect{area.x, area.y, area.x + area.width, area.y + area.height};
  }

  int MessageBox(WindowHandle owner, const std::wstring& text, const std::wstring& caption,
                 std::uint32_t flags) override;
  std::uint32_t TrackPopupMenu(const std::vector<MenuItem>& items, Point screen, WindowHandle owner,
                               std::uint32_t flags) override;
  bool AddTrayIcon(const TrayIcon& icon) override;
  bool RemoveTrayIcon(WindowHandle owner, std::uint32_t id) override;

  bool ToggleDesktop() override {
    if (!IsUiThread()) return OnUiThread([&] { return ToggleDesktop(); });
    return ToggleShowingDesktop(screen_);
  }

 protected:
  struct Native {
    GtkWidget* window = nullptr;  // The GtkWindow of a top-level window.
    GtkWidget* fixed = nullptr;   // The container of child widgets.
    cairo_region_t* shape = nullptr;
    // Key-coloured pixels under child widgets, drawn as the window below
    // them until the children cover them.
    cairo_region_t* underlay = nullptr;
    bool shaped = false;
    // Device pixels per unit of `shape`: above 1 it was set at the X
    // server in device pixels, else through GTK in logical pixels.
    int shapeScale = 1;
    bool reshapeAfterFrame = false;
    guint hoverTimer = 0;
    bool pointerInside = false;
    bool mapped = false;
    bool wmMaximized = false;    // The window manager holds the window maximised.
    Rect actual;                 // Where the display last said the window is.
    std::deque<Rect> requested;  // Geometry asked of the display, not yet confirmed.
    guint answerTimer = 0;       // Runs while a report waits for an answer to come.
    std::map<GtkWidget*, Rect> placed;
    ShapeMask mask;
  };

  void NativeCreate(Window& window) override {
    Native& native = natives_[window.handle];
    if (window.child) {
      GtkWidget* parentFixed = Container(window.owner);
      native.fixed = NewPlacement();
      g_object_set_data(G_OBJECT(native.fixed), kHandleKey,
                        reinterpret_cast<gpointer>(window.handle));
      if (parentFixed != nullptr) {
        gtk_fixed_put(GTK_FIXED(parentFixed), native.fixed, window.rect.left, window.rect.top);
        natives_[window.owner].placed[native.fixed] = window.rect;
      }
      gtk_widget_set_size_request(native.fixed, window.rect.Width(), window.rect.Height());
      return;
    }
    GtkWidget* top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    native.window = top;
    g_object_set_data(G_OBJECT(top), kHandleKey, reinterpret_cast<gpointer>(window.handle));
    gtk_window_set_decorated(GTK_WINDOW(top), FALSE);
    // Showing never activates by itself: activation is the model's call
    // (SW_SHOWNA and SWP_NOACTIVATE must leave the focus where it is).
    gtk_window_set_focus_on_map(GTK_WINDOW(top), FALSE);
    gtk_widget_set_app_paintable(top, TRUE);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen_)) gtk_widget_set_visual(top, rgba);
    gtk_widget_add_events(top, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                   GDK_BUTTON_RELEASE_MASK | GDK_SCROLL_MASK |
                                   GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK |
                                   GDK_STRUCTURE_MASK | GDK_FOCUS_CHANGE_MASK);
    native.fixed = NewPlacement();
    gtk_container_add(GTK_CONTAINER(top), native.fixed);
    gtk_widget_show(native.fixed);
    gtk_window_set_title(GTK_WINDOW(top), ToUtf8(window.text).c_str());
    if (const Window* owner = Find(window.owner); owner != nullptr && !owner->child) {
      gtk_window_set_transient_for(GTK_WINDOW(top), GTK_WINDOW(natives_[owner->handle].window));
    }
    SetWindowIcon(top, window.iconResource);
    g_signal_connect(top, "draw", G_CALLBACK(OnDraw), nullptr);
    g_signal_connect(top, "button-press-event", G_CALLBACK(OnButtonPress), nullptr);
    g_signal_connect(top, "button-release-event", G_CALLBACK(OnButtonRelease), nullptr);
    g_signal_connect(top, "motion-notify-event", G_CALLBACK(OnMotion), nullptr);
    g_signal_connect(top, "scroll-event", G_CALLBACK(OnScroll), nullptr);
    g_signal_connect(top, "enter-notify-event", G_CALLBACK(OnEnter), nullptr);
    g_signal_connect(top, "leave-notify-event", G_CALLBACK(OnLeave), nullptr);
    g_signal_connect(top, "configure-event", G_CALLBACK(OnConfigure), nullptr);
    g_signal_connect(top, "focus-in-event", G_CALLBACK(OnFocusIn), nullptr);
    g_signal_connect(top, "focus-out-event", G_CALLBACK(OnFocusOut), nullptr);
    g_signal_connect(top, "delete-event", G_CALLBACK(OnDelete), nullptr);
    g_signal_connect(top, "map-event", G_CALLBACK(OnMappedFocus), nullptr);
    g_signal_connect(top, "window-state-event", G_CALLBACK(OnWindowState), nullptr);
    g_signal_connect(top, "map-event", G_CALLBACK(OnMap), nullptr);
    g_signal_connect(top, "unmap-event", G_CALLBACK(OnUnmap), nullptr);
    g_signal_connect(top, "notify::scale-factor", G_CALLBACK(OnScaleFactor), nullptr);
    g_signal_connect(top, "realize", G_CALLBACK(OnRealize), nullptr);
    gtk_window_move(GTK_WINDOW(top), window.rect.left, window.rect.top);
    gtk_window_resize(GTK_WINDOW(top), std::max(window.rect.Width(), 1),
                      std::max(window.rect.Height(), 1));
    // Realizing costs the first window several milliseconds of talk with
    // the X server; it waits for the loop, so the windows made before the
    // login page is asked for do not hold the request up. Showing a window
    // realizes it at once.
    const WindowHandle handle = window.handle;
    PostTask([this, handle] { Realize(handle); });
    NativeStyle(window);
  }

  // What needs the window's X window: the frame clock, the state written
  // for no window manager, a shape in device pixels.
  static void OnRealize(GtkWidget* widget, gpointer) {
    WindowHandle handle = 0;
    GtkWindowSystem* self = System(widget, handle);
    if (self == nullptr) return;
    if (GdkFrameClock* clock = gtk_widget_get_frame_clock(widget)) {
      g_signal_connect(clock, "after-paint", G_CALLBACK(OnAfterFrame),
                       reinterpret_cast<gpointer>(handle));
    }
    if (Window* window = self->Find(handle)) self->NativeStyle(*window);
    const auto it = self->natives_.find(handle);
    if (it != self->natives_.end() && it->second.shaped && it->second.shapeScale > 1) {
      SetDeviceShape(gtk_widget_get_window(widget), it->second.shape);
    }
  }

  void NativeDestroy(Window& window) override {
    const auto it = natives_.find(window.handle);
    if (it == natives_.end()) return;
    Native native = std::move(it->second);
    natives_.erase(it);
    // An icon whose window is gone could only post into the void.
    std::erase_if(tray_, [&](const auto& icon) { return icon.first.first == window.handle; });
    if (pointerWindow_ == window.handle) pointerWindow_ = 0;
    if (pendingFocus_ == window.handle) pendingFocus_ = 0;
    if (native.hoverTimer != 0) g_source_remove(native.hoverTimer);
    if (native.answerTimer != 0) g_source_remove(native.answerTimer);
    DropShapes(native);
    if (window.child) {
      if (const auto parent = natives_.find(window.owner); parent != natives_.end()) {
        parent->second.placed.erase(native.fixed);
      }
      gtk_widget_destroy(native.fixed);
      return;
    }
    g_object_set_data(G_OBJECT(native.window), kHandleKey, nullptr);
    gtk_widget_destroy(native.window);
    lastStack_.clear();
  }

  void NativeGeometry(Window& window) override {
    const auto it = natives_.find(window.handle);
    if (it == natives_.end()) return;
    Native& native = it->second;
    const Rect& r = window.rect;
    if (window.child) {
      GtkWidget* parentFixed = Container(window.owner);
      if (parentFixed != nullptr && gtk_widget_get_parent(native.fixed) == parentFixed) {
        gtk_fixed_move(GTK_FIXED(parentFixed), native.fixed, r.left, r.top);
        natives_[window.owner].placed[native.fixed] = r;
      }
      gtk_widget_set_size_request(native.fixed, r.Width(), r.Height());
      UpdateShape(TopOf(window.handle));
      return;
    }
    if (window.visible && !window.iconic && OnScreen(r) != gtk_widget_get_mapped(native.window)) {
      NativeVisibility(window);
    }
    if (native.wmMaximized && r != native.actual) {
      // Placed anywhere but where the window manager holds it maximised:
      // it is no longer maximised, or the manager would refuse the new size.
      native.wmMaximized = false;
      window.maximized = false;
      gtk_window_unmaximize(GTK_WINDOW(native.window));
    }
    native.requested.push_back(r);
    if (native.requested.size() > 16) native.requested.pop_front();
    gtk_window_move(GTK_WINDOW(native.window), r.left, r.top);
    gtk_window_resize(GTK_WINDOW(native.window), std::max(r.Width(), 1), std::max(r.Height(), 1));
    // Move a shown window at once, so the display follows the model without
    // waiting for GTK's next layout pass.
    GdkWindow* gdkWindow = gtk_widget_get_window(native.window);
    if (gdkWindow != nullptr && gtk_widget_get_mapped(native.window)) {
      gdk_window_move_resize(gdkWindow, r.left, r.top, std::max(r.Width(), 1),
                             std::max(r.Height(), 1));
    }
    gtk_widget_queue_draw(native.window);
  }

  void NativeVisibility(Window& window) override {
    const auto it = natives_.find(window.handle);
    if (it == natives_.end()) return;
    Native& native = it->second;
    if (window.child) {
      gtk_widget_set_visible(native.fixed, window.visible);
      UpdateShape(TopOf(window.handle));
      return;
    }
    const bool wm = WindowManagerRunning(screen_);
    if (window.visible && window.iconic && wm) {
      gtk_window_iconify(GTK_WINDOW(native.window));
      return;
    }
    // With no window manager nothing can keep an iconified window, so a
    // minimised window is simply not mapped. A window parked off every
    // screen stays unmapped until it is placed on the screen again: a
    // window manager would pull it back into view, and without one mapping
    // it would only cost a paint nobody sees while its page starts.
    const bool shown = window.visible && !window.iconic && OnScreen(window.rect);
    if (shown) {
      if (wm) gtk_window_deiconify(GTK_WINDOW(native.window));
      gtk_widget_show(native.window);
      GdkWindow* gdkWindow = gtk_widget_get_window(native.window);
      if (gdkWindow != nullptr) {
        gdk_window_move_resize(gdkWindow, window.rect.left, window.rect.top,
                               std::max(window.rect.Width(), 1), std::max(window.rect.Height(), 1));
      }
      NativeStyle(window);
    } else {
      gtk_widget_hide(native.window);
    }
    lastStack_.clear();
    NativeZOrder();
  }

  void NativeStyle(Window& window) override {
    const auto it = natives_.find(window.handle);
    if (it == natives_.end() || window.child) return;
    GtkWindow* top = GTK_WINDOW(it->second.window);
    const bool skip = !ListedInTaskbar(window);
    const bool above = IsTopMostWindow(window);
    gtk_window_set_skip_taskbar_hint(top, skip);
    gtk_window_set_skip_pager_hint(top, skip);
    gtk_window_set_keep_above(top, above);
    if (!WindowManagerRunning(screen_)) {
      WriteNetWmState(gtk_widget_get_window(it->second.window), skip, above);
    }
  }

  void NativeTitle(Window& window) override {
    GtkWidget* top = TopLevel(window.handle);
    if (top != nullptr) gtk_window_set_title(GTK_WINDOW(top), ToUtf8(window.text).c_str());
  }

  void NativeZOrder() override {
    std::vector<GdkWindow*> stack;
    for (const WindowHandle handle : Stack()) {
      const Window* window = Find(handle);
      GtkWidget* top = TopLevel(handle);
      if (window == nullptr || top == nullptr || !gtk_widget_get_mapped(top)) continue;
      if (GdkWindow* gdkWindow = gtk_widget_get_window(top)) stack.push_back(gdkWindow);
    }
    if (stack == lastStack_) return;
    lastStack_ = stack;
    restackTries_ = 0;
    // Raise from the back to the front, so the front window ends on top.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) gdk_window_raise(*it);
  }

  void NativeActivate(Window& window) override {
    // A per-pixel-alpha window only shows a picture: the keyboard goes to
    // the window it carries.
    const Window* target = window.alphaLayered ? CarriedWindow(window) : nullptr;
    if (target == nullptr) target = &window;
    GtkWidget* top = TopLevel(target->handle);
    if (top == nullptr || !gtk_widget_get_mapped(top) || activatingNatively_) return;
    GdkWindow* gdkWindow = gtk_widget_get_window(top);
    // A window manager ignores a request for a window it does not manage
    // yet; the focus is asked for again when the window is mapped.
    if (WindowManagerRunning(screen_) &&
        (gdk_window_get_state(gdkWindow) & GDK_WINDOW_STATE_WITHDRAWN) != 0) {
      pendingFocus_ = target->handle;
      return;
    }
    pendingFocus_ = 0;
    FocusNatively(gdkWindow);
    // Focusing raises the window; put the model's order back.
    lastStack_.clear();
    NativeZOrder();
  }

  void NativePresent(Window& window, const Rect& area) override {
    const WindowHandle top = TopOf(window.handle);
    GtkWidget* widget = TopLevel(top);
    if (widget == nullptr) return;
    if (top == window.handle) {
      UpdateShape(top, &area);
    }
    if (area.IsEmpty()) return;
    gtk_widget_queue_draw_area(widget, area.left, area.top, area.Width(), area.Height());
  }

  // The pixels a hidden window let go of lie amid the heap, where freeing
  // alone keeps them; give their pages back to the system.
  void NativePixelsReleased(Window&) override { malloc_trim(0); }

  void NativeShape(Window& window) override { UpdateShape(TopOf(window.handle)); }

  std::int32_t NativeScale(const Window& window) const override {
    const auto it = natives_.find(TopOf(window.handle));
    if (it == natives_.end() || it->second.window == nullptr) return 1;
    return gtk_widget_get_scale_factor(it->second.window);
  }

  void FocusNatively(GdkWindow* gdkWindow) {
    guint32 time = gtk_get_current_event_time();
    // Window managers weigh a request without a time as older than any
    // input; the server's time stands for "now".
    if (time == GDK_CURRENT_TIME) time = gdk_x11_get_server_time(gdkWindow);
    gdk_window_focus(gdkWindow, time);
  }

  // The front-most shown window that `window` owns.
  const Window* CarriedWindow(const Window& window) const {
    for (const WindowHandle handle : Stack()) {
      const Window* owned = Find(handle);
      if (owned != nullptr && !owned->child && owned->owner == window.handle && owned->visible &&
          !owned->iconic) {
        return owned;
      }
    }
    return nullptr;
  }

  void WaitForWork() override { g_main_context_iteration(nullptr, TRUE); }
  void WakeUi() override { g_main_context_wakeup(nullptr); }
  void PollNative() override { g_main_context_iteration(nullptr, FALSE); }

  void RunMoveLoop(WindowHandle handle, std::uint32_t) override { RunDragLoop(handle, 0); }
  void RunSizeLoop(WindowHandle handle, std::uint32_t edge) override { RunDragLoop(handle, edge); }

 private:
  bool OnScreen(const Rect& r) const {
    GdkWindow* root = gdk_screen_get_root_window(screen_);
    const Rect screen{0, 0, gdk_window_get_width(root), gdk_window_get_height(root)};
    return r.left < screen.right && r.right > screen.left && r.top < screen.bottom &&
           r.bottom > screen.top;
  }

  WindowHandle TopOf(WindowHandle handle) const {
    const Window* window = Find(handle);
    while (window != nullptr && window->child) window = Find(window->owner);
    return window == nullptr ? 0 : window->handle;
  }

  // Every size of icon `id`, each picture with a reference of its own.
  static std::vector<GdkPixbuf*> DecodeIcons(int id) {
    std::vector<GdkPixbuf*> pixbufs;
    for (const int size : res::IconSizes(id)) {
      if (GdkPixbuf* pixbuf = LoadIconPixbuf(id, size)) pixbufs.push_back(pixbuf);
    }
    return pixbufs;
  }

  // A class's icon is decoded on a worker from the time the class is
  // registered, so the first window of the class finds it ready.
  void PrepareIcons(int id) {
    if (id == 0 || icons_.contains(id)) return;
    try {
      icons_[id].pending = std::async(std::launch::async, DecodeIcons, id);
    } catch (const std::system_error&) {
      icons_.erase(id);
    }
  }

  // The icon's pictures, decoded once for all windows.
  const std::vector<GdkPixbuf*>& Icons(int id) {
    IconList& list = icons_[id];
    if (!list.decoded) {
      list.pixbufs = list.pending.valid() ? list.pending.get() : DecodeIcons(id);
      list.decoded = true;
    }
    return list.pixbufs;
  }

  void SetWindowIcon(GtkWidget* top, int id) {
    if (id == 0) return;
    GList* icons = nullptr;
    for (GdkPixbuf* pixbuf : Icons(id)) icons = g_list_append(icons, pixbuf);
    if (icons == nullptr) return;
    gtk_window_set_icon_list(GTK_WINDOW(top), icons);
    g_list_free(icons);
  }

  bool Composited() const { return gdk_screen_is_composited(screen_) != FALSE; }

  // Shows each per-pixel-alpha window the way the screen can show it now:
  // blended by the compositor, or only its nearly opaque pixels, opaque,
  // with the rest cut away so input there reaches what is seen below.
  static void OnCompositedChanged(GdkScreen*, gpointer data) {
    auto* self = static_cast<GtkWindowSystem*>(data);
    for (auto& [handle, native] : self->natives_) {
      const Window* window = self->Find(handle);
      if (window == nullptr || !window->alphaLayered || native.window == nullptr) continue;
      self->UpdateShape(handle);
      gtk_widget_queue_draw(native.window);
    }
  }

  static void DropShapes(Native& native) {
    for (cairo_region_t** region : {&native.shape, &native.underlay}) {
      if (*region != nullptr) cairo_region_destroy(*region);
      *region = nullptr;
    }
  }

  // The visible and input-taking shape: the painted pixels minus the key
  // or the transparent pixels, within the window region, plus every child
  // widget's area, which always stays shown.
  void UpdateShape(WindowHandle handle, const Rect* painted = nullptr) {
    const Window* window = Find(handle);
    const auto it = natives_.find(handle);
    if (window == nullptr || it == natives_.end() || it->second.window == nullptr) return;
    Native& native = it->second;
    // A per-pixel-alpha window only shows a picture: the keyboard goes to
    // the window it carries (see NativeActivate).
    if (window->alphaLayered && gtk_window_get_accept_focus(GTK_WINDOW(native.window))) {
      gtk_window_set_accept_focus(GTK_WINDOW(native.window), FALSE);
    }
    const bool cut = window->alphaLayered || window->colorKey.has_value();
    // A display of a higher scale takes the shape in device pixels.
    const int deviceScale = std::max(NativeScale(*window), 1);
    if (!cut && !window->region) {
      if (native.shaped) {
        ApplyShape(native, nullptr, deviceScale);
        native.shaped = false;
        DropShapes(native);
      }
      return;
    }
    // The shape is made in the units of the shown pixels: device pixels
    // for a back buffer of a higher scale, so it follows text and picture
    // edges pixel for pixel.
    const PixelView shown = ShownPixels(*window);
    const int scale = cut ? std::max(shown.scale, 1) : 1;
    // A buffer of the scale before a change is repainted soon; its shape
    // waits for that.
    if (deviceScale % scale != 0) return;
    const Rect client = ScaleRect(Rect{0, 0, window->rect.Width(), window->rect.Height()}, scale);
    cairo_region_t* region = nullptr;
    cairo_region_t* underlay = nullptr;
    if (cut) {
      // Only the painted rows are rescanned; an unchanged shape stays as it is.
      const std::uint8_t minAlpha = window->alphaLayered && !Composited() ? kUnblendedMinAlpha : 1;
      const bool changed =
          native.mask.Update(shown, window->alphaLayered ? std::nullopt : window->colorKey,
                             painted == nullptr ? Rect{} : ScaleRect(*painted, scale), minAlpha);
      if (!changed && painted != nullptr && native.shaped && native.shapeScale == deviceScale) {
        return;
      }
      region = native.mask.Region();
      // Pixels not painted yet (a buffer smaller than the window) are shown.
      if (!window->alphaLayered) {
        // Pixels not painted yet (a buffer smaller than the window) are shown.
        cairo_region_t* rest = RectRegion(client);
        cairo_rectangle_int_t paintedArea{0, 0, shown.width, shown.height};
        cairo_region_subtract_rectangle(rest, &paintedArea);
        cairo_region_union(region, rest);
        cairo_region_destroy(rest);
        // Key pixels under the children, within the painted area.
        // The underlay is drawn in logical pixels; the mask is in the shown
        // pixels' units, which are the same only at scale 1. At a higher
        // scale the whole painted area under the children is underlaid.
        underlay = cairo_region_create();
        AddChildren(native, underlay, 1);
        cairo_rectangle_int_t paintedLogical{0, 0, shown.width / scale, shown.height / scale};
        cairo_region_intersect_rectangle(underlay, &paintedLogical);
        if (scale == 1) cairo_region_subtract(underlay, region);
      }
    } else {
      region = RectRegion(client);
    }
    if (window->region) {
      const Rect r = ScaleRect(*window->region, scale);
      cairo_rectangle_int_t keep{r.left, r.top, std::max(r.Width(), 0), std::max(r.Height(), 0)};
      cairo_region_intersect_rectangle(region, &keep);
    }
    AddChildren(native, region, scale);
    if (scale != deviceScale) {
      cairo_region_t* larger = ScaleRegion(region, deviceScale / scale);
      cairo_region_destroy(region);
      region = larger;
    }
    if (underlay != nullptr &&
        (native.underlay == nullptr || !cairo_region_equal(native.underlay, underlay))) {
      gtk_widget_queue_draw(native.window);
    }
    if (native.underlay != nullptr) cairo_region_destroy(native.underlay);
    native.underlay = underlay;
    if (native.shaped && native.shape != nullptr && native.shapeScale == deviceScale &&
        cairo_region_equal(native.shape, region)) {
      cairo_region_destroy(region);
      return;
    }
    ApplyShape(native, region, deviceScale);
    if (native.shape != nullptr) cairo_region_destroy(native.shape);
    native.shape = region;
    native.shaped = true;
  }

  // Sets (or, with null, removes) the shape. GTK takes logical pixels and
  // enlarges them; a shape in device pixels goes to the X server directly.
  // GTK's shape of before a change of scale is cleared, which GDK carries
  // out at the X server only with its next frame, so the device shape is
  // given again after that frame.
  static void ApplyShape(Native& native, cairo_region_t* region, int scale) {
    if (scale > 1) {
      if (native.shaped && native.shapeScale == 1) {
        gtk_widget_shape_combine_region(native.window, nullptr);
        gtk_widget_input_shape_combine_region(native.window, nullptr);
        native.reshapeAfterFrame = true;
      }
      SetDeviceShape(gtk_widget_get_window(native.window), region);
    } else {
      if (native.shaped && native.shapeScale > 1) {
        SetDeviceShape(gtk_widget_get_window(native.window), nullptr);
      }
      gtk_widget_shape_combine_region(native.window, region);
      gtk_widget_input_shape_combine_region(native.window, region);
      native.reshapeAfterFrame = false;
    }
    native.shapeScale = scale;
  }

  static void OnAfterFrame(GdkFrameClock*, gpointer data) {
    const auto handle = reinterpret_cast<WindowHandle>(data);
    if (g_system == nullptr) return;
    const auto it = g_system->natives_.find(handle);
    if (it == g_system->natives_.end() || !it->second.reshapeAfterFrame) return;
    Native& native = it->second;
    native.reshapeAfterFrame = false;
    if (native.shaped && native.shapeScale > 1) {
      SetDeviceShape(gtk_widget_get_window(native.window), native.shape);
    }
  }

  static cairo_region_t* RectRegion(const Rect& r) {
    const cairo_rectangle_int_t rect{r.left, r.top, std::max(r.Width(), 0),
                                     std::max(r.Height(), 0)};
    return cairo_region_create_rectangle(&rect);
  }

  void AddChildren(const Native& native, cairo_region_t* region, int scale) {
    for (const auto& [widget, placed] : native.placed) {
      if (!gtk_widget_get_visible(widget) || placed.IsEmpty()) continue;
      const Rect rect = ScaleRect(placed, scale);
      const cairo_rectangle_int_t r{rect.left, rect.top, rect.Width(), rect.Height()};
      cairo_region_union_rectangle(region, &r);
    }
  }

  void StartHoverTimer(WindowHandle handle) {
    Native& native = natives_[handle];
    StopHoverTimer(native);
    const Window* window = Find(handle);
    if (window == nullptr) return;
    native.hoverTimer = g_timeout_add(
        window->hoverMs,
        [](gpointer data) -> gboolean {
          if (g_system != nullptr) g_system->HoverElapsed(reinterpret_cast<WindowHandle>(data));
          return G_SOURCE_REMOVE;
        },
        reinterpret_cast<gpointer>(handle));
  }

  static void StopHoverTimer(Native& native) {
    if (native.hoverTimer == 0) return;
    g_source_remove(native.hoverTimer);
    native.hoverTimer = 0;
  }

  void HoverElapsed(WindowHandle handle) {
    const auto it = natives_.find(handle);
    Window* window = Find(handle);
    if (it == natives_.end() || window == nullptr) return;
    it->second.hoverTimer = 0;
    if ((window->trackFlags & TME_HOVER) == 0 || !it->second.pointerInside) return;
    window->trackFlags &= ~TME_HOVER;
    const Point client = ScreenToClient(handle, GetCursorPos());
    PostMessage(handle, WM_MOUSEHOVER, KeyStateOf(CurrentModifiers()),
                MakeLParam(client.x, client.y));
  }

  guint CurrentModifiers() const {
    GdkSeat* seat = gdk_display_get_default_seat(display_);
    GdkDevice* pointer = seat == nullptr ? nullptr : gdk_seat_get_pointer(seat);
    GdkModifierType mask{};
    if (pointer != nullptr) {
      gdk_window_get_device_position(gdk_screen_get_root_window(screen_), pointer, nullptr, nullptr,
                                     &mask);
    }
    return mask;
  }

  void ApplyCursor(Cursor cursor) {
    currentCursor_ = cursor;
    auto it = cursors_.find(cursor);
    if (it == cursors_.end()) it = cursors_.emplace(cursor, LoadCursor(display_, cursor)).first;
    WindowHandle target = pointerWindow_ != 0 ? pointerWindow_ : GetForegroundWindow();
    GtkWidget* top = TopLevel(target);
    if (top == nullptr || gtk_widget_get_window(top) == nullptr) return;
    gdk_window_set_cursor(gtk_widget_get_window(top), it->second);
  }

  // Client point of an event: the event's own coordinates when it came
  // through the top-level GDK window, else from the root coordinates.
  static Point ClientPoint(GtkWidget* widget, GdkWindow* eventWindow, double x, double y,
                           double xRoot, double yRoot) {
    if (eventWindow == gtk_widget_get_window(widget)) {
      return Point{static_cast<std::int32_t>(std::floor(x)),
                   static_cast<std::int32_t>(std::floor(y))};
    }
    gint ox = 0;
    gint oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(widget), &ox, &oy);
    return Point{static_cast<std::int32_t>(std::floor(xRoot)) - ox,
                 static_cast<std::int32_t>(std::floor(yRoot)) - oy};
  }

  static GtkWindowSystem* System(GtkWidget* widget, WindowHandle& handle) {
    handle = HandleOf(widget);
    if (g_system == nullptr || handle == 0 || g_system->Find(handle) == nullptr) return nullptr;
    return g_system;
  }

  static gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer) {
    WindowHandle handle = 0;
    GtkWindowSystem* self = System(widget, handle);
    if (self == nullptr) return FALSE;
    const Window* window = self->Find(handle);
    Native& native = self->natives_[handle];
    // A child that repaints itself (a page's animation frame) asks for a
    // draw of its own area only; the window's pixels there lie under it.
    if (self->ChildrenCoverClip(native, cr)) return FALSE;
    const PixelView shown = self->ShownPixels(*window);
    const bool unblended = window->alphaLayered && !self->Composited();
    cairo_save(cr);
    self->ClipOutChildren(*window, native, cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    if (window->alphaLayered) {
      cairo_set_source_rgba(cr, 0, 0, 0, 0);
      cairo_paint(cr);
    } else {
      // An ordinary window is opaque whatever alpha its pixels carry.
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_paint(cr);
      cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    }
    const int screenScale = gtk_widget_get_scale_factor(widget);
    if (unblended) {
      PaintUnblended(cr, shown, screenScale);
    } else {
      PaintPixels(cr, shown, 0, 0, screenScale);
    }
    self->PaintUnderlay(cr, *window, native, screenScale);
    cairo_restore(cr);
    return FALSE;  // GTK draws the child widgets on top.
  }

  // Whether everything the draw may change lies under the shown children,
  // which paint all of their area themselves. Where the window lets what
  // lies below show under its children (the underlay), it is painted as
  // ever, for a child that has not drawn yet.
  bool ChildrenCoverClip(const Native& native, cairo_t* cr) {
    if (native.placed.empty()) return false;
    if (native.underlay != nullptr && !cairo_region_is_empty(native.underlay)) return false;
    cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
    if (clip->status != CAIRO_STATUS_SUCCESS || clip->num_rectangles == 0) {
      cairo_rectangle_list_destroy(clip);
      return false;
    }
    cairo_region_t* uncovered = cairo_region_create();
    for (int i = 0; i < clip->num_rectangles; ++i) {
      const cairo_rectangle_t& r = clip->rectangles[i];
      const int left = static_cast<int>(std::floor(r.x));
      const int top = static_cast<int>(std::floor(r.y));
      const cairo_rectangle_int_t area{left, top, static_cast<int>(std::ceil(r.x + r.width)) - left,
                                       static_cast<int>(std::ceil(r.y + r.height)) - top};
      cairo_region_union_rectangle(uncovered, &area);
    }
    cairo_rectangle_list_destroy(clip);
    cairo_region_t* children = cairo_region_create();
    AddChildren(native, children, 1);
    cairo_region_subtract(uncovered, children);
    const bool covered = cairo_region_is_empty(uncovered);
    cairo_region_destroy(children);
    cairo_region_destroy(uncovered);
    return covered;
  }

  // The window's pixels under its shown children never show, since the
  // children paint all of their area: leaving them out of the draw keeps
  // them out of the copy to the X server too (for a game window, all but
  // its title bar). Where the underlay shows what lies below under a child
  // that has not drawn yet, the draw is left as it is.
  void ClipOutChildren(const Window& window, const Native& native, cairo_t* cr) {
    if (native.placed.empty()) return;
    if (native.underlay != nullptr && !cairo_region_is_empty(native.underlay)) return;
    cairo_region_t* shown = RectRegion(Rect{0, 0, window.rect.Width(), window.rect.Height()});
    cairo_region_t* children = cairo_region_create();
    AddChildren(native, children, 1);
    cairo_region_subtract(shown, children);
    gdk_cairo_region(cr, shown);
    cairo_clip(cr);
    cairo_region_destroy(children);
    cairo_region_destroy(shown);
  }

  // Paints `pixels` at x, y. A buffer of device pixels is composed one to
  // one; content of fewer pixels than the screen's is enlarged pixel by
  // pixel. Either way each screen pixel takes one pixel of the content,
  // never a blend.
  static void PaintPixels(cairo_t* cr, const PixelView& pixels, int x, int y, int screenScale) {
    if (pixels.width <= 0 || pixels.height <= 0) return;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixels.pixels), CAIRO_FORMAT_ARGB32, pixels.width,
        pixels.height, pixels.stride * 4);
    if (pixels.scale > 1) cairo_surface_set_device_scale(surface, pixels.scale, pixels.scale);
    cairo_set_source_surface(cr, surface, x, y);
    if (screenScale != 1) cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    // Only the pixels' own rectangle: under the source operator a paint
    // would clear the rest of the clip.
    const int scale = std::max(pixels.scale, 1);
    cairo_rectangle(cr, x, y, pixels.width / scale, pixels.height / scale);
    cairo_fill(cr);
    cairo_surface_destroy(surface);
  }

  // Paints per-pixel-alpha content as it shows where nothing blends it,
  // made from the content band by band within the area being drawn. The
  // window keeps no full-size copy for this: it is drawn whole only when it
  // appears, and its content seldom changes.
  static void PaintUnblended(cairo_t* cr, const PixelView& content, int screenScale) {
    GdkRectangle clip;
    if (content.pixels == nullptr || !gdk_cairo_get_clip_rectangle(cr, &clip)) return;
    const int scale = std::max(content.scale, 1);
    const int left = std::clamp(clip.x * scale, 0, content.width);
    const int right = std::clamp((clip.x + clip.width) * scale, 0, content.width);
    const int top = std::clamp(clip.y * scale, 0, content.height);
    const int bottom = std::clamp((clip.y + clip.height) * scale, 0, content.height);
    const int bandRows = kUnblendedBandRows * scale;
    for (int y = top; y < bottom; y += bandRows) {
      const int rows = std::min(bandRows, bottom - y);
      const PixelView band{content.Row(y) + left, right - left, rows, content.stride, scale};
      std::vector<std::uint32_t> pixels = UnblendedPixels(band, kUnblendedMinAlpha);
      PaintPixels(cr, PixelView{pixels.data(), band.width, rows, band.width, scale}, left / scale,
                  y / scale, screenScale);
    }
  }

  // Under a child that has not drawn yet (a page before its first frame),
  // the key colour would show as itself: the owner's pixels there show
  // what the key lets through instead.
  void PaintUnderlay(cairo_t* cr, const Window& window, const Native& native,
                     int screenScale) const {
    if (native.underlay == nullptr || cairo_region_is_empty(native.underlay)) return;
    const Window* owner = Find(window.owner);
    if (owner == nullptr || owner->child || !owner->visible) return;
    cairo_save(cr);
    gdk_cairo_region(cr, native.underlay);
    cairo_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    PaintPixels(cr, ShownPixels(*owner), owner->rect.left - window.rect.left,
                owner->rect.top - window.rect.top, screenScale);
    cairo_restore(cr);
  }

  static gboolean OnButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer) {
    WindowHandle handle = 0;
    GtkWindowSystem* self = System(widget, handle);
    // Double and triple presses are recognised here, like the classic desktop.
    if (self == nullptr || event->type != GDK_BUTTON_PRESS) return TRUE;
    if (self->dragLoopWindow_ != 0) return TRUE;
    if (event->button != 1 && event->button != 3) return TRUE;
    const bool left = event->button == 1;
    const Point client =
        self->ClientPoint(widget, event->window, event->x, event->y, event->x_root, event->y_root);
    std::uint32_t message = left ? WM_LBUTTONDOWN : WM_RBUTTONDOWN;
    const Window* window = self->Find(handle);
    gint doubleTime = 400;
    gint doubleDistance = 5;
    g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &doubleTime,
                 "gtk-double-click-distance", &doubleDistance, nullptr);
    Press& last = self->lastPress_;
    const bool twice = window->doubleClicks && last.window == handle &&
                       last.button == event->button && !last.wasDouble &&
                       event->time - last.time <= static_cast<guint32>(doubleTime) &&
                       std::abs(event->x_root - last.x) <= doubleDistance &&
                       std::abs(event->y_root - last.y) <= doubleDistance;
    if (twice) {
      message = left ? WM_LBUTTONDBLCLK : WM_RBUTTONDBLCLK;
      last.wasDouble = true;
    } else {
      last = Press{handle, event->button, event->time, event->x_root, event->y_root, false};
    }
    const std::uint32_t keys = KeyStateOf(event->state) | (left ? MK_LBUTTON : MK_RBUTTON);
    self->PostMessage(handle, message, keys, MakeLParam(client.x, client.y));
    return TRUE;
  }

  static gboolean OnButtonRelease(GtkWidget* widget, GdkEventButton* event, gpointer) {
    WindowHandle handle = 0;
    GtkWindowSystem* self = System(widget, handle);
    if (self == nullptr) return TRUE;
    if (self->dragLoopWindow_ != 0) {
      // The release that ends a move or size loop belongs to the loop.
      if (event->button == 1) self->dragReleased_ = true;
      return TRUE;
    }
    if (event->button != 1 && event->button != 3) return TRUE;
    const bool left = event->button == 1;
    const Point client =
        self->ClientPoint(widget, event->window, event->x, event->y, event->x_root, event->y_root);
    const std::uint32_t keys = KeyStateOf(event->state) & ~(left ? MK_LBUTTON : MK_RBUTTON);
    self->PostMessage(handle, left ? WM_LBUTTONUP : WM_RBUTTONUP, keys,
                      MakeLParam(client.x, client.y));
    return TRUE;
  }

  static gboolean OnMotion(GtkWidget* widget, GdkEventMotion* event, gpointer) {
    WindowHandle handle = 0;
    GtkWindowSystem* self = System(widget, handle);
    if (self == nullptr || self->dragLoopWindow_ != 0) return TRUE;
    Native& native = self->natives_[handle];
    native.pointerInside = true;
    self->pointerWindow_ = handle;
    const Window* window = self->Find(handle);
    if ((window->trackFlags & TME_HOVER) != 0) self->StartHoverTimer(handle);
    const Point client =
        self->ClientPoint(widget, event->window, event->x, event->y, event->x_root, event->y_root);
    const std::uint64_t serial = ++self->moveSerial_;
    self->PostMessage(handle, WM_MOUSEMOVE, KeyStateOf(event->state),
                      MakeLParam(client.x, client.y));
    // The class cursor (the arrow) comes back unless the move's handler
    // chose another one.
    self->PostTask([serial] {
      if (g_system == nullptr) return;
      if (g_system->cursorSerial_ < serial && g_system->currentCursor_ != Cursor::Arrow) {
        g_system->ApplyCursor(Cursor::Arrow);
      }
    });
    return TRUE;
  }

  static gboolean OnScroll(GtkWidget* widget, GdkEventScroll* event, gpointer) {
    WindowHandle handle = 0;
    GtkWindowSystem* self = System(widget, handle);
    if (self == nullptr) return TRUE;
    int delta = 0;
    if (event->direction == GDK_SCROLL_UP) delta = 120;
    if (event->direction == GDK_SCROLL_DOWN) delta = -120;
    if (delta == 0) return TRUE;
    const WParam wParam =
        (static_cast<WParam>(static_cast<std::uint16_t>(delta)) << 16) | KeyStateOf(event->state);
    self->PostMessage(handle, WM_MOUSEWHEEL, wParam,
                      MakeLParam(static_cast<std::int32_t>(event->x_root),
                                 static_cast<std::int32_t>(event->y_root)));
    return TRUE;
  }

  static gboolean OnEnter(GtkWidget* widget, GdkEventCrossing*, gpointer) {
    WindowHandle handle = 0;
    GtkWindowSystem* self = System(widget, handle);
    if (self == nullptr) return FALSE;
    self->natives_[handle].pointerInside = true;
    self->pointerWindow_ = handle;
    return FALSE;
  }

  static gboolean OnLeave(GtkWidget* widget, GdkEventCrossing*, gpointer) {
    WindowHandle handle = 0;
    GtkWindowSystem* self = System(widget, handle);
    if (self == nullptr) return FALSE;
    Native& native = self->natives_[handle];
    // Moving onto a child widget (the web view) leaves the window too.
    native.pointerInside = false;
    if (self->pointerWindow_ == handle) self->pointerWindow_ = 0;
    StopHoverTimer(native);
    Window* window = self->Find(handle);
    if ((window->trackFlags & TME_LEAVE) != 0) {
      window->trackFlags &= ~(TME_LEAVE | TME_HOVER);
      self->PostMessage(handle, WM_MOUSELEAVE, 0, 0);
    }
    return FALSE;
  }

  static gboolean OnConfigure(GtkWidget* widget, GdkEventConfigure* event, gpointer) {
    WindowHandle handle = 0;
    GtkWindowSystem* self = System(widget, handle);
    if (self == nullptr) return FALSE;
    const Rect actual{event->x, event->y, event->x + event->width, event->y + event->height};
    Native& native = self->natives_[handle];
    native.actual = actual;
    const auto asked =
        std::find_if(native.requested.begin(), native.requested.end(), [&](const Rect& r) {
          // A window is never smaller than 1 x 1 on the display.
          return r.left == actual.left && r.top == actual.top &&
                 std::max(r.Width(), 1) == actual.Width() &&
                 std::max(r.Height(), 1) == actual.Height();
        });
    if (asked != native.requested.end()) {
      native.requested.erase(native.requested.begin(), asked + 1);
      // What came before the answer was the display on its way to it.
      if (native.answerTimer != 0) g_source_remove(native.answerTimer);
      native.answerTimer = 0;
      return FALSE;
    }
    // Only a window manager moves our windows behind our back. Where it puts
    // a window it is mapping is its placement, which the map undoes.
    if (!WindowManagerRunning(self->screen_) || !native.mapped) return FALSE;
    if (!native.requested.empty()) {
      // While a request is on its way, the manager still reports what was
      // before it: its own placement of a window it has just mapped, an
      // earlier answer once more, the move of a move and resize before the
      // resize. Taken as the manager's doing, such a report would move the
      // window glued to this one, whose answers in turn would move this one
      // back, for ever. It counts only when no answer comes in time: the
      // manager refused the request.
      if (native.answerTimer == 0) {
        native.answerTimer =
            g_timeout_add(kAnswerMs, OnAnswerOverdue, reinterpret_cast<gpointer>(handle));
      }
      return FALSE;
    }
    if (self->GetWindowRect(handle) != actual) self->GeometryChangedNatively(handle, actual);
    return FALSE;
  }

  // No answer matched the requests still waiting: the manager refused or
  // overtook them, and where it last said the window is, is where it is.
  static gboolean OnAnswerOverdue(gpointer data) {
    const auto handle = reinterpret_cast<WindowHandle>(data);
    if (g_system == nullptr) return G_SOURCE_REMOVE;
    const auto it = g_system->natives_.find(handle);
    if (it == g_system->natives_.end()) return G_SOURCE_REMOVE;
    Native& native = it->second;
    native.answerTimer = 0;
    native.requested.clear();
    if (WindowManagerRunning(g_system->screen_) && native.mapped &&
        g_system->GetWindowRect(handle) != native.actual) {
      g_system->GeometryChangedNatively(handle, native.actual);
    }
    return G_SOURCE_REMOVE;
  }

  static gboolean OnMap(GtkWidget* widget, GdkEvent*, gpointer) {
    WindowHandle handle = 0;
    GtkWindowSystem* self = System(widget, handle);
    if (self == nullptr) return FALSE;
    Native& native = self->natives_[handle];
    native.mapped = true;
    const Window* window = self->Find(handle);
    GdkWindow* gdkWindow = gtk_widget_get_window(widget);
    // Showing a window gives it GTK's input shape (none) again, over an
    // input shape set in device pixels before it was shown.
    if (native.shaped && native.shapeScale > 1) SetDeviceShape(gdkWindow, native.shape);
    if (!WindowManagerRunning(self->screen_) || native.wmMaximized || gdkWindow == nullptr) {
      return FALSE;
    }
    // A window manager places a window it maps by its own rules (centred on
    // its owner, away from others); the launcher places its windows itself.
    const Rect& r = window->rect;
    native.requested.push_back(r);
    gdk_window_move_resize(gdkWindow, r.left, r.top, std::max(r.Width(), 1),
                           std::max(r.Height(), 1));
    self->lastStack_.clear();
    self->NativeZOrder();
    return FALSE;
  }

  static gboolean OnUnmap(GtkWidget* widget, GdkEvent*, gpointer) {
    WindowHandle handle = 0;
    GtkWindowSystem* self = System(widget, handle);
    if (self != nullptr) self->natives_[handle].mapped = false;
    return FALSE;
  }

  static gboolean OnWindowState(GtkWidget* widget, GdkEventWindowState* event, gpointer) {
    WindowHandle handle = 0;
    GtkWindowSystem* self = System(widget, handle);
    if (self == nullptr || !WindowManagerRunning(self->screen_)) return FALSE;
    Native& native = self->natives_[handle];
    const bool maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    const bool iconic = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    if ((event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) != 0) {
      native.wmMaximized = maximized;
      self->MaximizedChangedNatively(handle, maximized);
    }
    const Window* window = self->Find(handle);
    if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) != 0 && window != nullptr &&
        window->iconic != iconic) {
      self->IconicChangedNatively(handle, iconic);
    }
    return FALSE;
  }

  static GdkFilterReturn OnRootEvent(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkWindowSystem*>(data);
    const auto* event = static_cast<const XEvent*>(xevent);
    if (event->type == PropertyNotify && event->xproperty.atom == self->stackingAtom_ &&
        self->stackingIdle_ == 0) {
      self->stackingIdle_ = g_idle_add(
          [](gpointer owner) -> gboolean {
            auto* system = static_cast<GtkWindowSystem*>(owner);
            system->stackingIdle_ = 0;
            system->FollowStacking();
            return G_SOURCE_REMOVE;
          },
          self);
    }
    return GDK_FILTER_CONTINUE;
  }

  static GdkFilterReturn OnAnyEvent(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkWindowSystem*>(data);
    const auto* event = static_cast<const XEvent*>(xevent);
    if (event->type == ClientMessage && event->xclient.message_type == self->changeStateAtom_ &&
        event->xclient.format == 32 && event->xclient.data.l[0] == IconicState) {
      self->MinimizeRequested(event->xclient.window);
    }
    return GDK_FILTER_CONTINUE;
  }

  // Someone (a pager, a key binding, a task bar) asked the window manager to
  // minimise one of the launcher's windows. Some managers refuse that for an
  // owned window (the login window on its backdrop) and minimise it only with
  // its owner, so the model minimises the whole group as asked; the manager
  // then hides the owned window with its owner. The launcher's own requests
  // come back here too, for windows the model holds minimised already.
  void MinimizeRequested(unsigned long xid) {
    if (!WindowManagerRunning(screen_)) return;
    for (const auto& [handle, native] : natives_) {
      GdkWindow* gdkWindow =
          native.window == nullptr ? nullptr : gtk_widget_get_window(native.window);
      if (gdkWindow == nullptr || gdk_x11_window_get_xid(gdkWindow) != xid) continue;
      const Window* window = Find(handle);
      if (window != nullptr && window->visible && !window->iconic && native.mapped) {
        ShowWindow(handle, SW_MINIMIZE);
      }
      return;
    }
  }

  // The window manager restacked: the model takes its order, and an owned
  // window it put below its owner (the login window under the backdrop it
  // lies glued on) goes back above it.
  void FollowStacking() {
    if (!WindowManagerRunning(screen_)) return;
    const std::vector<unsigned long> ids = ClientStacking(screen_);
    std::vector<WindowHandle> shown;
    std::vector<GdkWindow*> gdkWindows;
    for (auto id = ids.rbegin(); id != ids.rend(); ++id) {
      for (const auto& [handle, native] : natives_) {
        const Window* window = Find(handle);
        GdkWindow* gdkWindow =
            native.window == nullptr ? nullptr : gtk_widget_get_window(native.window);
        if (window == nullptr || window->iconic || !native.mapped || gdkWindow == nullptr ||
            gdk_x11_window_get_xid(gdkWindow) != *id) {
          continue;
        }
        shown.push_back(handle);
      }
    }
    if (shown.size() < 2) return;
    const std::vector<WindowHandle> desired = FollowNativeOrder(shown);
    if (desired == shown) {
      restackTries_ = 0;
      return;
    }
    // A manager that keeps its own order anyway is not fought forever.
    if (++restackTries_ > 3) return;
    std::size_t same = 0;
    while (same < shown.size() &&
           shown[shown.size() - 1 - same] == desired[desired.size() - 1 - same]) {
      ++same;
    }
    for (std::size_t i = desired.size() - same; i-- > 0;) {
      if (GtkWidget* top = TopLevel(desired[i])) gdk_window_raise(gtk_widget_get_window(top));
    }
    lastStack_.clear();
  }

  static gboolean OnFocusIn(GtkWidget* widget, GdkEventFocus*, gpointer) {
    WindowHandle handle = 0;
    GtkWindowSystem* self = System(widget, handle);
    if (self == nullptr || self->GetForegroundWindow() == handle) return FALSE;
    self->activatingNatively_ = true;
    self->Activate(handle, true, false);
    self->activatingNatively_ = false;
    return FALSE;
  }

  static gboolean OnFocusOut(GtkWidget* widget, GdkEventFocus*, gpointer) {
    WindowHandle handle = 0;
    GtkWindowSystem* self = System(widget, handle);
    if (self == nullptr) return FALSE;
    // Deactivate only if the focus did not move to another of our windows.
    g_idle_add(
        [](gpointer data) -> gboolean {
          const auto h = reinterpret_cast<WindowHandle>(data);
          if (g_system == nullptr || g_system->GetForegroundWindow() != h) return G_SOURCE_REMOVE;
          GtkWidget* top = g_system->TopLevel(h);
          if (top != nullptr && !gtk_window_is_active(GTK_WINDOW(top))) {
            g_system->Activate(h, false);
          }
          return G_SOURCE_REMOVE;
        },
        reinterpret_cast<gpointer>(handle));
    return FALSE;
  }

  static void OnScaleFactor(GtkWidget* widget, GParamSpec*, gpointer) {
    WindowHandle handle = 0;
    GtkWindowSystem* self = System(widget, handle);
    if (self == nullptr) return;
    // The repaint makes the back buffer again at the new scale.
    self->Invalidate(handle, Rect{});
    self->UpdateShape(handle);
    gtk_widget_queue_draw(widget);
  }

  static gboolean OnMappedFocus(GtkWidget* widget, GdkEvent*, gpointer) {
    WindowHandle handle = 0;
    GtkWindowSystem* self = System(widget, handle);
    if (self == nullptr || self->pendingFocus_ != handle) return FALSE;
    self->pendingFocus_ = 0;
    self->FocusNatively(gtk_widget_get_window(widget));
    return FALSE;
  }

  static gboolean OnDelete(GtkWidget* widget, GdkEvent*, gpointer) {
    WindowHandle handle = 0;
    GtkWindowSystem* self = System(widget, handle);
    if (self != nullptr) self->PostMessage(handle, WM_CLOSE, 0, 0);
    return TRUE;  // The window procedure decides; GTK must not destroy it.
  }

  void RunDragLoop(WindowHandle handle, std::uint32_t edge);

  struct Press {
    WindowHandle window = 0;
    guint button = 0;
    guint32 time = 0;
    double x = 0;
    double y = 0;
    bool wasDouble = false;
  };

  GdkDisplay* display_;
  GdkScreen* screen_;
  std::map<WindowHandle, Native> natives_;
  std::vector<GdkWindow*> lastStack_;
  std::map<Cursor, GdkCursor*> cursors_;
  struct IconList {
    std::future<std::vector<GdkPixbuf*>> pending;
    bool decoded = false;
    std::vector<GdkPixbuf*> pixbufs;
  };
  std::map<int, IconList> icons_;
  Cursor currentCursor_ = Cursor::Arrow;
  std::uint64_t moveSerial_ = 0;
  std::uint64_t cursorSerial_ = 0;
  WindowHandle pointerWindow_ = 0;
  Press lastPress_;
  bool activatingNatively_ = false;
  WindowHandle pendingFocus_ = 0;
  WindowHandle dragLoopWindow_ = 0;
  bool dragReleased_ = false;
  Atom stackingAtom_ = 0;
  Atom changeStateAtom_ = 0;
  guint stackingIdle_ = 0;
  gulong compositedChanged_ = 0;
  int restackTries_ = 0;
  std::map<std::pair<WindowHandle, std::uint32_t>, std::unique_ptr<TrayItem>> tray_;
};

// ---------------------------------------------------------------------------
// Move and size loops.

void GtkWindowSystem::RunDragLoop(WindowHandle handle, std::uint32_t edge) {
  const Window* window = Find(handle);
  GtkWidget* top = TopLevel(handle);
  if (window == nullptr || window->child || top == nullptr || dragLoopWindow_ != 0) return;
  GdkSeat* seat = gdk_display_get_default_seat(display_);
  GdkDevice* pointer = seat == nullptr ? nullptr : gdk_seat_get_pointer(seat);
  if (pointer == nullptr) return;
  GdkWindow* root = gdk_screen_get_root_window(screen_);
  const auto query = [&](gint& x, gint& y) {
    GdkModifierType mask{};
    gdk_window_get_device_position(root, pointer, &x, &y, &mask);
    return (mask & GDK_BUTTON1_MASK) != 0;
  };
  gint startX = 0;
  gint startY = 0;
  // A loop asked for after the button came up has nothing to follow.
  if (!query(startX, startY)) return;

  const guint ticker = g_timeout_add(
      kLoopPollMs, [](gpointer) -> gboolean { return TRUE; }, nullptr);
  dragLoopWindow_ = handle;
  dragReleased_ = false;
  if (WindowManagerRunning(screen_) &&
      gdk_x11_screen_supports_net_wm_hint(screen_,
                                          gdk_atom_intern_static_string("_NET_WM_MOVERESIZE"))) {
    // The window manager runs the loop; WM_MOVE and WM_SIZE come from its
    // configure events. It ends when the button comes up. A press that is
    // only a click, or the first half of a double-click, is not handed over:
    // a manager that takes the loop over after the button came up holds the
    // pointer until the next press, and takes that press for itself. So the
    // manager's loop starts once the pointer moved past the drag threshold
    // with the button still held.
    const guint32 time = gtk_get_current_event_time();
    gint threshold = 8;
    g_object_get(gtk_settings_get_default(), "gtk-dnd-drag-threshold", &threshold, nullptr);
    bool dragging = false;
    RunNestedLoop([&] {
      gint x = 0;
      gint y = 0;
      if (dragReleased_ || !query(x, y) || !IsWindow(handle)) return true;
      dragging = std::abs(x - startX) > threshold || std::abs(y - startY) > threshold;
      return dragging;
    });
    if (dragging) {
      if (edge == 0) {
        gtk_window_begin_move_drag(GTK_WINDOW(top), 1, startX, startY, time);
      } else {
        static constexpr GdkWindowEdge kEdges[] = {
            GDK_WINDOW_EDGE_WEST,  GDK_WINDOW_EDGE_WEST,       GDK_WINDOW_EDGE_EAST,
            GDK_WINDOW_EDGE_NORTH, GDK_WINDOW_EDGE_NORTH_WEST, GDK_WINDOW_EDGE_NORTH_EAST,
            GDK_WINDOW_EDGE_SOUTH, GDK_WINDOW_EDGE_SOUTH_WEST, GDK_WINDOW_EDGE_SOUTH_EAST};
        gtk_window_begin_resize_drag(GTK_WINDOW(top), kEdges[edge], 1, startX, startY, time);
      }
      RunNestedLoop([&] {
        gint x = 0;
        gint y = 0;
        return dragReleased_ || !query(x, y) || !IsWindow(handle);
      });
    }
  } else {
    // No window manager: follow the pointer until the button comes up.
    const Rect origin = GetWindowRect(handle);
    Rect last = origin;
    const bool live = edge == 0 || GetDragFullWindows();
    RunNestedLoop([&] {
      if (!IsWindow(handle)) return true;
      gint x = 0;
      gint y = 0;
      const bool held = query(x, y) && !dragReleased_;
      const std::int32_t dx = x - startX;
      const std::int32_t dy = y - startY;
      Rect r = origin;
      if (edge == 0) {
        r = Rect{origin.left + dx, origin.top + dy, origin.right + dx, origin.bottom + dy};
      } else {
        if (edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT) r.left += dx;
        if (edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT) {
          r.right += dx;
        }
        if (edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT) r.top += dy;
        if (edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT) {
          r.bottom += dy;
        }
        r.left = std::min(r.left, r.right - 1);
        r.top = std::min(r.top, r.bottom - 1);
      }
      if (r != last && (live || !held)) {
        last = r;
        SetWindowPos(handle, InsertAfter::None, r.left, r.top, r.Width(), r.Height(),
                     SWP_NOZORDER | SWP_NOACTIVATE | (edge == 0 ? SWP_NOSIZE : 0));
      }
      return !held;
    });
  }
  dragLoopWindow_ = 0;
  g_source_remove(ticker);
}

// ---------------------------------------------------------------------------
// Message boxes and menus.

int GtkWindowSystem::MessageBox(WindowHandle owner, const std::wstring& text,
                                const std::wstring& caption, std::uint32_t flags) {
  if (!IsUiThread())
    return OnUiThread([&] { return MessageBox(owner, text, caption, flags); }, IDCANCEL);
  GtkMessageType type = GTK_MESSAGE_OTHER;
  switch (flags & 0xF0u) {
    case MB_ICONQUESTION:
      type = GTK_MESSAGE_QUESTION;
      break;
    case MB_ICONWARNING:
      type = GTK_MESSAGE_WARNING;
      break;
    case MB_ICONINFORMATION:
      type = GTK_MESSAGE_INFO;
      break;
    default:
      break;
  }
  GtkWidget* parent = TopLevel(TopOf(owner));
  GtkWidget* dialog =
      gtk_message_dialog_new(parent == nullptr ? nullptr : GTK_WINDOW(parent), GTK_DIALOG_MODAL,
                             type, GTK_BUTTONS_NONE, "%s", ToUtf8(text).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), ToUtf8(caption).c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  const std::uint32_t kind = flags & 0x0Fu;
  std::vector<GtkResponseType> buttons;
  if (kind == MB_YESNO) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), g_dgettext("gtk30", "_Yes"), GTK_RESPONSE_YES);
    gtk_dialog_add_button(GTK_DIALOG(dialog), g_dgettext("gtk30", "_No"), GTK_RESPONSE_NO);
    buttons = {GTK_RESPONSE_YES, GTK_RESPONSE_NO};
  } else if (kind == MB_OKCANCEL) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), g_dgettext("gtk30", "_OK"), GTK_RESPONSE_OK);
    gtk_dialog_add_button(GTK_DIALOG(dialog), g_dgettext("gtk30", "_Cancel"), GTK_RESPONSE_CANCEL);
    buttons = {GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL};
  } else {
    gtk_dialog_add_button(GTK_DIALOG(dialog), g_dgettext("gtk30", "_OK"), GTK_RESPONSE_OK);
    buttons = {GTK_RESPONSE_OK};
  }
  const GtkResponseType preferred =
      ((flags & MB_DEFBUTTON2) != 0 && buttons.size() > 1) ? buttons[1] : buttons[0];
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), preferred);

  struct State {
    bool done = false;
    int response = GTK_RESPONSE_DELETE_EVENT;
  } state;
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, int response, gpointer data) {
                     auto* s = static_cast<State*>(data);
                     s->response = response;
                     s->done = true;
                   }),
                   &state);
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<State*>(data)->done = true;
                   }),
                   &state);
  gtk_widget_show_all(dialog);
  // Enter answers with the default button: it takes the focus.
  if (GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), preferred)) {
    gtk_widget_grab_focus(button);
  }
  gtk_window_present(GTK_WINDOW(dialog));
  if (GdkWindow* gdkWindow = gtk_widget_get_window(dialog)) {
    gdk_window_focus(gdkWindow, GDK_CURRENT_TIME);
  }
  GtkWidget* alive = dialog;
  g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&alive));
  RunNestedLoop([&] { return state.done; });
  if (alive != nullptr) {
    g_object_remove_weak_pointer(G_OBJECT(alive), reinterpret_cast<gpointer*>(&alive));
    g_signal_handlers_disconnect_matched(alive, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                         &state);
    gtk_widget_destroy(alive);
  }
  switch (state.response) {
    case GTK_RESPONSE_YES:
      return IDYES;
    case GTK_RESPONSE_NO:
      return IDNO;
    case GTK_RESPONSE_OK:
      return IDOK;
    case GTK_RESPONSE_CANCEL:
      return IDCANCEL;
    default:
      // Closed without a button: the answer that changes nothing.
      if (kind == MB_YESNO) return IDNO;
      if (kind == MB_OKCANCEL) return IDCANCEL;
      return IDOK;
  }
}

namespace {

struct MenuState {
  bool done = false;
  std::uint32_t chosen = 0;
};

void FillMenu(GtkWidget* menu, const std::vector<MenuItem>& items, MenuState* state) {
  for (const MenuItem& item : items) {
    GtkWidget* widget = nullptr;
    if (item.id == 0 && item.text.empty() && item.children.empty()) {
      widget = gtk_separator_menu_item_new();
    } else if (item.checked) {
      widget = gtk_check_menu_item_new_with_mnemonic(MnemonicText(item.text).c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), TRUE);
    } else {
      widget = gtk_menu_item_new_with_mnemonic(MnemonicText(item.text).c_str());
    }
    gtk_widget_set_sensitive(widget, item.enabled);
    if (!item.children.empty()) {
      GtkWidget* submenu = gtk_menu_new();
      FillMenu(submenu, item.children, state);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
    } else if (item.id != 0) {
      g_object_set_data(G_OBJECT(widget), "kx-command", GUINT_TO_POINTER(item.id));
      g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* activated, gpointer data) {
                         static_cast<MenuState*>(data)->chosen =
                             GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(activated), "kx-command"));
                       }),
                       state);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
}

}  // namespace

std::uint32_t GtkWindowSystem::TrackPopupMenu(const std::vector<MenuItem>& items, Point screen,
                                              WindowHandle owner, std::uint32_t flags) {
  if (!IsUiThread()) return OnUiThread([&] { return TrackPopupMenu(items, screen, owner, flags); });
  if (items.empty()) return 0;
  MenuState state;
  GtkWidget* menu = gtk_menu_new();
  g_object_ref_sink(menu);
  FillMenu(menu, items, &state);
  gtk_widget_show_all(menu);
  g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell*, gpointer data) {
                     static_cast<MenuState*>(data)->done = true;
                   }),
                   &state);
  GtkWidget* parent = TopLevel(TopOf(owner));
  if (parent != nullptr) gtk_menu_attach_to_widget(GTK_MENU(menu), parent, nullptr);
  GdkWindow* root = gdk_screen_get_root_window(screen_);
  const GdkRectangle at{screen.x, screen.y, 1, 1};
  // The menu grabs the pointer and keyboard for the event that opened it;
  // a menu opened from a queued message has none at hand, so give it one.
  GdkEvent* trigger = gtk_get_current_event();
  if (trigger == nullptr) {
    trigger = gdk_event_new(GDK_BUTTON_PRESS);
    trigger->button.window = GDK_WINDOW(g_object_ref(root));
    trigger->button.time = GDK_CURRENT_TIME;
    trigger->button.button = (flags & TPM_RIGHTBUTTON) != 0 ? 3 : 1;
    trigger->button.x_root = screen.x;
    trigger->button.y_root = screen.y;
    GdkSeat* seat = gdk_display_get_default_seat(display_);
    if (seat != nullptr) gdk_event_set_device(trigger, gdk_seat_get_pointer(seat));
  }
  gtk_menu_popup_at_rect(GTK_MENU(menu), root, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                         trigger);
  gdk_event_free(trigger);
  if (!gtk_widget_get_visible(menu)) {
    g_object_unref(menu);
    return 0;
  }
  RunNestedLoop([&] { return state.done; });
  // The chosen item's activation follows the menu's deactivation within
  // the same event; let it run.
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  g_signal_handlers_disconnect_matched(menu, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &state);
  gtk_widget_destroy(menu);
  g_object_unref(menu);
  return state.chosen;
}

// ---------------------------------------------------------------------------
// The tray.

bool GtkWindowSystem::AddTrayIcon(const TrayIcon& icon) {
  if (!IsUiThread()) return OnUiThread([&] { return AddTrayIcon(icon); });
  const auto key = std::make_pair(icon.owner, icon.id);
  if (Find(icon.owner) == nullptr || tray_.contains(key)) return false;
  std::unique_ptr<TrayItem> item = ShowTrayIcon(icon, [this, icon](std::uint32_t mouseMessage) {
    PostMessage(icon.owner, icon.callbackMessage, icon.id, static_cast<LParam>(mouseMessage));
  });
  // Waiting for the tray ran the UI loop, which may have destroyed the owner
  // or added the same icon.
  if (item == nullptr || Find(icon.owner) == nullptr || tray_.contains(key)) return false;
  tray_[key] = std::move(item);
  return true;
}

bool GtkWindowSystem::RemoveTrayIcon(WindowHandle owner, std::uint32_t id) {
  if (!IsUiThread()) return OnUiThread([&] { return RemoveTrayIcon(owner, id); });
  return tray_.erase(std::make_pair(owner, id)) != 0;
}

}  // namespace

std::unique_ptr<WindowSystem> CreateWindowSystem(int* argc, char*** argv) {
  // Window pixels come and go in blocks of megabytes (decoded pictures,
  // back buffers, a hidden window's content). Taken from the system one by
  // one, each goes back the moment it is freed; glibc would otherwise move
  // its threshold up after the first such block and keep later ones amid
  // the heap, resident after their free.
  mallopt(M_MMAP_THRESHOLD, kPixelBlockThreshold);
  // The launcher places and shapes its windows itself, which only X allows.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(argc, argv)) return nullptr;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  return std::make_unique<GtkWindowSystem>(display);
}

GtkWidget* ChildContainer(WindowHandle window) {
  return g_system == nullptr ? nullptr : g_system->Container(window);
}

bool PlaceChild(WindowHandle window, GtkWidget* child, const Rect& rect) {
  return g_system != nullptr && g_system->Place(window, child, rect);
}

void RemoveChild(WindowHandle window, GtkWidget* child) {
  if (g_system != nullptr) g_system->Remove(window, child);
}

GtkWidget* TopLevelWidget(WindowHandle window) {
  return g_system == nullptr ? nullptr : g_system->Realize(window);
}

bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
  return g_system != nullptr && g_system->RunUntilDone(done, timeoutMs);
}

}  // namespace platform::gtk
