// The part of a painted surface that a window shows and that takes input:
// every pixel except those of the colour key (colour-keyed windows) or those
// too transparent to show (per-pixel-alpha windows), as a region of
// rectangles; and how a per-pixel-alpha surface shows where nothing blends.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/types.h"

namespace platform::gtk {

// Without a compositor nothing blends a half-transparent pixel with what lies
// behind it: the X server shows its premultiplied colour as it is, dark where
// a picture fades out. Only pixels at least this opaque are shown then; at
// three quarters or more a pixel is mostly its own colour over anything.
constexpr std::uint8_t kUnblendedMinAlpha = 0xC0;

// Keeps the runs of staying pixels row by row, so a repaint of a small area
// rescans only the rows it touched and reports whether anything changed.
class ShapeMask {
 public:
  // Rescans the rows of `area` (all rows when the size or the rule
  // changed). With a key, pixels whose colour differs from it stay;
  // without one, pixels whose alpha is at least `minAlpha`. Returns true
  // when the shape changed.
  bool Update(const PixelView& pixels, std::optional<ColorRef> key, const Rect& area,
              std::uint8_t minAlpha = 1);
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
  std::uint8_t minAlpha_ = 1;
};

// The whole computation at once.
cairo_region_t* VisibleRegion(const PixelView& pixels, std::optional<ColorRef> key,
                              std::uint8_t minAlpha = 1);

// A premultiplied surface as it shows without blending, row after row
// without padding: every pixel of at least `minAlpha` in its own colour
// (divided by its alpha, to the nearest value) and opaque, every other pixel
// clear. Blending the edge on any one colour would darken or lighten it
// against most windows behind; its own colour is the nearest to what a
// compositor shows over anything.
std::vector<std::uint32_t> UnblendedPixels(const PixelView& pixels, std::uint8_t minAlpha);

}  // namespace platform::gtk
