/*
 * Scans a painted surface row by row into runs of shown pixels and joins equal neighbouring rows
 * into the rectangles of a cairo region. ShapeMask keeps its rows between calls: Update rewrites
 * those that differ and Region reads them, so a region shows the surface as of the last Update.
 * VisibleRegion runs both on a temporary mask. UnblendedPixels keeps no state and computes its
 * pixels straight from the surface.
 */
#include "platform/gtk/shape_mask.h"

#include <algorithm>
#include <cstddef>

namespace platform::gtk {

bool ShapeMask::Update(const PixelView& pixels, std::optional<ColorRef> key, const Rect& area,
                       std::uint8_t minAlpha) {
  // Only the vertical extent of the area counts: its rows are rescanned over their full width,
  // since a run can reach past either side.
  int top = std::max(area.top, 0);
  int bottom = std::min(area.bottom, pixels.height);
  bool changed = false;
  if (pixels.width != width_ || static_cast<int>(rows_.size()) != pixels.height || key != key_ ||
      minAlpha != minAlpha_) {
    // A new size or rule makes a new shape, even when no row holds a run.
    rows_.assign(static_cast<std::size_t>(std::max(pixels.height, 0)), {});
    width_ = pixels.width;
    key_ = key;
    minAlpha_ = minAlpha;
    top = 0;
    bottom = pixels.height;
    changed = true;
  }
  // Presented pixels are BGRA words: the key in that layout, alpha ignored.
  std::uint32_t keyPixel = 0;
  // ColorRef holds red in the low byte where the pixel holds blue, so the outer bytes swap: key
  // 0x112233 becomes 0x332211.
  if (key) keyPixel = ((*key & 0xFFu) << 16) | (*key & 0xFF00u) | ((*key >> 16) & 0xFFu);
  std::vector<Run> runs;
  for (int y = top; y < bottom; ++y) {
    const std::uint32_t* row = pixels.Row(y);
    const auto stays = [&](int i) {
      return key ? (row[i] & 0x00FFFFFFu) != keyPixel : (row[i] >> 24) >= minAlpha;
    };
    runs.clear();
    int x = 0;
    while (x < pixels.width) {
      while (x < pixels.width && !stays(x)) ++x;
      if (x == pixels.width) break;
      const int left = x;
      while (x < pixels.width && stays(x)) ++x;
      // The right end is exclusive: shown pixels 2 to 4 give {2, 5}.
      runs.push_back(Run{left, x});
    }
    if (runs != rows_[static_cast<std::size_t>(y)]) {
      rows_[static_cast<std::size_t>(y)] = runs;
      changed = true;
    }
  }
  return changed;
}

cairo_region_t* ShapeMask::Region() const {
  std::vector<cairo_rectangle_int_t> rects;
  // Rectangles still growing downwards, one per run of the previous row.
  std::vector<std::size_t> open;
  const std::vector<Run>* previous = nullptr;
  for (std::size_t y = 0; y < rows_.size(); ++y) {
    const std::vector<Run>& current = rows_[y];
    if (previous != nullptr && current == *previous) {
      // Rows 0 to 2 that each hold just the run {2, 5} end as one rectangle at (2, 0), 3 wide and
      // 3 high.
      for (const std::size_t i : open) ++rects[i].height;
      continue;
    }
    open.clear();
    for (const Run& run : current) {
      open.push_back(rects.size());
      rects.push_back(
          cairo_rectangle_int_t{run.left, static_cast<int>(y), run.right - run.left, 1});
    }
    previous = &current;
  }
  return cairo_region_create_rectangles(rects.data(), static_cast<int>(rects.size()));
}

cairo_region_t* VisibleRegion(const PixelView& pixels, std::optional<ColorRef> key,
                              std::uint8_t minAlpha) {
  ShapeMask mask;
  mask.Update(pixels, key, Rect{0, 0, pixels.width, pixels.height}, minAlpha);
  return mask.Region();
}

std::vector<std::uint32_t> UnblendedPixels(const PixelView& pixels, std::uint8_t minAlpha) {
  const int width = std::max(pixels.width, 0);
  const int height = std::max(pixels.height, 0);
  std::vector<std::uint32_t> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                                 0u);
  // A stored alpha of zero shows nothing, whatever the rule asks.
  const std::uint32_t least = std::max<std::uint32_t>(minAlpha, 1);
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* row = pixels.Row(y);
    std::uint32_t* target = out.data() + static_cast<std::ptrdiff_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t pixel = row[x];
      const std::uint32_t alpha = pixel >> 24;
      if (alpha < least) continue;
      if (alpha == 0xFF) {
        target[x] = pixel;
        continue;
      }
      std::uint32_t opaque = 0xFF000000u;
      for (const int shift : {0, 8, 16}) {
        const std::uint32_t c = (pixel >> shift) & 0xFFu;
        // Adding half the alpha rounds to nearest: 96 at alpha 192 gives (24480 + 96) / 192 = 128.
        // The cap keeps a colour byte above its alpha from spilling into the next channel.
        opaque |= std::min<std::uint32_t>((c * 255 + alpha / 2) / alpha, 255) << shift;
      }
      target[x] = opaque;
    }
  }
  return out;
}

}  // namespace platform::gtk
