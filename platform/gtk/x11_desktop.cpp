/*
 * Talks to the X11 window manager through window properties and client messages: it reads the work
 * area and stacking order from the root window, asks for the desktop to be shown or restored, and
 * writes a window's initial states. Each entry point first checks that it has an X11 object, and
 * otherwise returns an empty or false result or does nothing.
 */
#include "platform/gtk/x11_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <vector>

namespace platform::gtk {
namespace {

// Reads a CARDINAL (or WINDOW) array property of a window, at most
// `maxItems` of it.
std::vector<long> ReadLongs(Display* display, Window window, const char* name, Atom type,
                            long maxItems = 64) {
  // With True the atom is only looked up, not created; a name the server does not know cannot be a
  // property on the window.
  const Atom atom = XInternAtom(display, name, True);
  if (atom == None) return {};
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, window, atom, 0, maxItems, False, type,
                                        &actualType, &format, &count, &remaining, &data);
  std::vector<long> values;
  // Xlib delivers format 32 items as an array of long, even where long has 64 bits, hence the
  // cast. A property of another type comes back with a count of zero and so gives an empty list.
  if (status == Success && data != nullptr && format == 32) {
    const long* longs = reinterpret_cast<const long*>(data);
    values.assign(longs, longs + count);
  }
  if (data != nullptr) XFree(data);
  return values;
}

}  // namespace

bool WindowManagerRunning(GdkScreen* screen) {
  if (!GDK_IS_X11_SCREEN(screen)) return false;
  // GDK reports the name "unknown" when it finds no window manager.
  const char* name = gdk_x11_screen_get_window_manager_name(screen);
  return name != nullptr && g_strcmp0(name, "unknown") != 0;
}

std::optional<Rect> RootWorkArea(GdkDisplay* display) {
  if (!GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const Window root = DefaultRootWindow(x);
  const std::vector<long> areas = ReadLongs(x, root, "_NET_WORKAREA", XA_CARDINAL);
  const std::vector<long> desktop = ReadLongs(x, root, "_NET_CURRENT_DESKTOP", XA_CARDINAL);
  // The work area property holds four values per desktop: x, y, width and height. With 8 values,
  // desktop 1 passes the check (2 * 4 = 8) and starts at item 4, while desktop 2 would need 12 and
  // falls back to the first.
  std::size_t index = desktop.empty() ? 0 : static_cast<std::size_t>(desktop[0]);
  if ((index + 1) * 4 > areas.size()) index = 0;
  if (areas.size() < 4) return std::nullopt;
  const long* a = &areas[index * 4];
  if (a[2] <= 0 || a[3] <= 0) return std::nullopt;
  // Width and height become right and bottom edges: 0, 27, 1920, 1053 gives a bottom of 1080.
  return Rect{static_cast<std::int32_t>(a[0]), static_cast<std::int32_t>(a[1]),
              static_cast<std::int32_t>(a[0] + a[2]), static_cast<std::int32_t>(a[1] + a[3])};
}

std::vector<unsigned long> ClientStacking(GdkScreen* screen) {
  if (!GDK_IS_X11_SCREEN(screen)) return {};
  Display* x = GDK_SCREEN_XDISPLAY(screen);
  const std::vector<long> ids =
      ReadLongs(x, DefaultRootWindow(x), "_NET_CLIENT_LIST_STACKING", XA_WINDOW, 4096);
  return std::vector<unsigned long>(ids.begin(), ids.end());
}

bool ToggleShowingDesktop(GdkScreen* screen) {
  // Says why nothing happens, since the mode that asks has no window to say it in.
  if (!GDK_IS_X11_SCREEN(screen)) {
    g_warning("cannot show the desktop: the display is not an X display");
    return false;
  }
  if (!WindowManagerRunning(screen)) {
    g_warning("cannot show the desktop: no window manager runs");
    return false;
  }
  if (!gdk_x11_screen_supports_net_wm_hint(screen,
                                           gdk_atom_intern_static_string("_NET_SHOWING_DESKTOP"))) {
    g_warning("cannot show the desktop: the window manager (%s) offers no desktop toggle",
              gdk_x11_screen_get_window_manager_name(screen));
    return false;
  }
  Display* x = GDK_SCREEN_XDISPLAY(screen);
  const Window root = DefaultRootWindow(x);
  const std::vector<long> showing = ReadLongs(x, root, "_NET_SHOWING_DESKTOP", XA_CARDINAL);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = root;
  event.xclient.message_type = XInternAtom(x, "_NET_SHOWING_DESKTOP", False);
  event.xclient.format = 32;
  // Asks for the opposite of the current state; an absent property counts as not showing, so 1 is
  // sent.
  event.xclient.data.l[0] = (!showing.empty() && showing[0] != 0) ? 0 : 1;
  // Window managers listen on the root window with these event masks. True from this function
  // means the request was sent, not that it was carried out.
  XSendEvent(x, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(x);
  return true;
}

// Replaces the whole state list, so a state not covered by the two flags is dropped, and two false
// flags leave an empty list. Window managers read this property when the window is mapped.
void WriteNetWmState(GdkWindow* window, bool skipTaskbar, bool above) {
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return;
  Display* x = GDK_WINDOW_XDISPLAY(window);
  const Window id = GDK_WINDOW_XID(window);
  std::vector<Atom> states;
  if (skipTaskbar) states.push_back(XInternAtom(x, "_NET_WM_STATE_SKIP_TASKBAR", False));
  if (above) states.push_back(XInternAtom(x, "_NET_WM_STATE_ABOVE", False));
  XChangeProperty(x, id, XInternAtom(x, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(states.data()),
                  static_cast<int>(states.size()));
}

}  // namespace platform::gtk
