// The part of a painted surface that a window shows and that takes input:
// every pixel except those of the colour key (colour-keyed windows) or those
// fully transparent (per-pixel-alpha windows), as a region of rectangles.
#pragma once

#include <cairo.h>

#include <optional>

#include "platform/types.h"

namespace platform::gtk {

// Returns a new region (the caller destroys it) of the pixels of `pixels`
// that stay: with a key, pixels whose colour differs from it; without one,
// pixels whose alpha is not zero. Runs on each row are merged with the rows
// below them while they repeat, so a mostly plain picture gives few
// rectangles.
cairo_region_t* VisibleRegion(const PixelView& pixels, std::optional<ColorRef> key);

}  // namespace platform::gtk
