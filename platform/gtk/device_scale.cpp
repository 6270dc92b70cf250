/*
 * Converts between logical units and device pixels by a whole-number scale, and shapes X11
 * windows. ScaleRect and ScaleRegion multiply, while LogicalRect divides and has to round.
 * SetDeviceShape applies no scale itself, so its region must already be in device pixels, as
 * ScaleRegion's result is.
 */
#include "platform/gtk/device_scale.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <vector>

namespace platform::gtk {

Rect ScaleRect(const Rect& rect, int scale) {
  return Rect{rect.left * scale, rect.top * scale, rect.right * scale, rect.bottom * scale};
}

// Rounds inward, so the result never reaches outside the device rectangle: at scale 2, edges 3 and
// 7 become 2 and 3, which cover device pixels 4 to 6. A span holding no whole logical unit can
// come out inverted: 1 to 2 at scale 3 gives 1 and 0.
Rect LogicalRect(const Rect& device, int scale) {
  // Keeps a scale of zero from dividing by zero below.
  scale = std::max(scale, 1);
  // Integer division truncates toward zero, so each sign needs its own form: at scale 2, -3 goes
  // up to -1 here and down to -2 in the next lambda.
  const auto up = [scale](std::int32_t v) {
    return v >= 0 ? (v + scale - 1) / scale : -(-v / scale);
  };
  const auto down = [scale](std::int32_t v) {
    return v >= 0 ? v / scale : -((-v + scale - 1) / scale);
  };
  return Rect{up(device.left), up(device.top), down(device.right), down(device.bottom)};
}

// Returns a new region that the caller must release with cairo_region_destroy; the input is left
// unchanged.
cairo_region_t* ScaleRegion(const cairo_region_t* region, int scale) {
  cairo_region_t* scaled = cairo_region_create();
  const int count = cairo_region_num_rectangles(region);
  for (int i = 0; i < count; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(region, i, &r);
    const cairo_rectangle_int_t larger{r.x * scale, r.y * scale, r.width * scale, r.height * scale};
    cairo_region_union_rectangle(scaled, &larger);
  }
  return scaled;
}

void SetDeviceShape(GdkWindow* window, const cairo_region_t* region) {
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return;
  Display* display = GDK_WINDOW_XDISPLAY(window);
  const ::Window xid = GDK_WINDOW_XID(window);
  // A null region removes the shape, giving the window back its full rectangle, whereas an empty
  // region sets a shape with no area.
  if (region == nullptr) {
    XShapeCombineMask(display, xid, ShapeBounding, 0, 0, 0L, ShapeSet);
    XShapeCombineMask(display, xid, ShapeInput, 0, 0, 0L, ShapeSet);
    return;
  }
  const int count = cairo_region_num_rectangles(region);
  std::vector<XRectangle> rects;
  rects.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(region, i, &r);
    // X carries 16-bit rectangles; no window is that large.
    rects.push_back(XRectangle{static_cast<short>(std::clamp(r.x, -32768, 32767)),
                               static_cast<short>(std::clamp(r.y, -32768, 32767)),
                               static_cast<unsigned short>(std::clamp(r.width, 0, 65535)),
                               static_cast<unsigned short>(std::clamp(r.height, 0, 65535))});
  }
  // Bounding limits what is visible and input limits where the pointer hits, so both get the same
  // rectangles.
  XShapeCombineRectangles(display, xid, ShapeBounding, 0, 0, rects.data(), count, ShapeSet,
                          Unsorted);
  XShapeCombineRectangles(display, xid, ShapeInput, 0, 0, rects.data(), count, ShapeSet, Unsorted);
}

}  // namespace platform::gtk
