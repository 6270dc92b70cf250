// The part of a painted surface that a window shows and that takes input:
// every pixel except those of the colour key (colour-keyed windows) or those
// fully transparent (per-pixel-alpha windows), as a region of rectangles.
#pragma once

#include <cairo.h>

#include <optional>
#include <vector>

#include "platform/types.h"

namespace platform::gtk {

// Keeps the runs of staying pixels row by row, so a repaint of a small area
// rescans only the rows it touched and reports whether anything changed.
class ShapeMask {
 public:
  // Rescans the rows of `area` (all rows when the size or the rule
  // changed). With a key, pixels whose colour differs from it stay;
  // without one, pixels whose alpha is not zero. Returns true when the
  // shape changed.
  bool Update(const PixelView& pixels, std::optional<ColorRef> key, const Rect& area);
  // A new region (the caller destroys it); rows that repeat are merged
  // into one rectangle per run, so a plain picture gives few rectangles.
  cairo_region_t* Region() const;

 private:
  struct Run {
    int left;
    int right;
    friend bool operator==(const Run&, const Run&) = default;
  };
  std::vector<std::vector<Run>> rows_;
  int width_ = -1;
  std::optional<ColorRef> key_;
};

// The whole computation at once.
cairo_region_t* VisibleRegion(const PixelView& pixels, std::optional<ColorRef> key);

}  // namespace platform::gtk
