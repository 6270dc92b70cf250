/*
 * Reads a form's window straight from the X server: a handle leads to the top-level GTK widget,
 * then to its GdkWindow, whose X display and window id go into plain Xlib calls.
 */
#include "tests/skin/display/x_window.h"

#include "platform/gtk/gtk_window_system.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

namespace skin_test {
namespace {

GdkWindow* GdkWindowOf(platform::WindowHandle window) {
  GtkWidget* top = platform::gtk::TopLevelWidget(window);
  // GTK has no GdkWindow for a widget that is not yet realized, so both readers then give an empty
  // result.
  return top == nullptr ? nullptr : gtk_widget_get_window(top);
}

}  // namespace

std::vector<platform::Rect> ShapeRects(platform::WindowHandle window, bool input) {
  GdkWindow* gdkWindow = GdkWindowOf(window);
  if (gdkWindow == nullptr) return {};
  int count = 0;
  int ordering = 0;
  XRectangle* rects = XShapeGetRectangles(GDK_WINDOW_XDISPLAY(gdkWindow), GDK_WINDOW_XID(gdkWindow),
                                          input ? ShapeInput : ShapeBounding, &count, &ordering);
  std::vector<platform::Rect> out;
  for (int i = 0; i < count; ++i) {
    // X reports a width and height, while Rect holds the right and bottom edges: 10, 20 sized 30 x
    // 40 becomes 10, 20, 40, 60.
    out.push_back(platform::Rect{rects[i].x, rects[i].y, rects[i].x + rects[i].width,
                                 rects[i].y + rects[i].height});
  }
  // Xlib allocated the array, so XFree has to release it.
  if (rects != nullptr) XFree(rects);
  return out;
}

platform::Size ServerSize(platform::WindowHandle window) {
  GdkWindow* gdkWindow = GdkWindowOf(window);
  if (gdkWindow == nullptr) return {};
  XWindowAttributes attributes{};
  XGetWindowAttributes(GDK_WINDOW_XDISPLAY(gdkWindow), GDK_WINDOW_XID(gdkWindow), &attributes);
  return platform::Size{attributes.width, attributes.height};
}

void SetDisplayScale(int scale) {
  gdk_x11_display_set_window_scale(gdk_display_get_default(), scale);
}

}  // namespace skin_test
