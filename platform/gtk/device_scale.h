// What a scale factor above 1 (a high-density screen) changes at the X
// server: GDK speaks logical pixels, the X server device pixels. Windows,
// input and GDK's own calls stay logical; these helpers cover what GDK does
// not convert.
#pragma once

#include <cairo.h>
#include <gdk/gdk.h>

#include "platform/types.h"

namespace platform::gtk {

// The rectangle in units `scale` times larger.
Rect ScaleRect(const Rect& rect, int scale);

// A rectangle of device pixels (an X property such as _NET_WORKAREA) in
// logical pixels: the logical pixels wholly inside it.
Rect LogicalRect(const Rect& device, int scale);

// A new region (the caller destroys it): `region` in units `scale` times
// larger.
cairo_region_t* ScaleRegion(const cairo_region_t* region, int scale);

// Makes `region` (device pixels, window origin) the window's visible and
// input shape, straight at the X server, so the shape follows every device
// pixel; a null region removes the shape.
void SetDeviceShape(GdkWindow* window, const cairo_region_t* region);

}  // namespace platform::gtk
