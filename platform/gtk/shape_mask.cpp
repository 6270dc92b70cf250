#include "platform/gtk/shape_mask.h"

#include <vector>

namespace platform::gtk {
namespace {

struct Run {
  int left;
  int right;
  friend bool operator==(const Run&, const Run&) = default;
};

}  // namespace

cairo_region_t* VisibleRegion(const PixelView& pixels, std::optional<ColorRef> key) {
  // Presented pixels are BGRA words: the key in that layout, alpha ignored.
  std::uint32_t keyPixel = 0;
  if (key) {
    keyPixel = ((*key & 0xFFu) << 16) | (*key & 0xFF00u) | ((*key >> 16) & 0xFFu);
  }
  std::vector<cairo_rectangle_int_t> rects;
  std::vector<Run> previous;
  std::vector<Run> current;
  // Rectangles still growing downwards, one per run of the previous row.
  std::vector<std::size_t> open;
  std::vector<std::size_t> nextOpen;
  for (int y = 0; y < pixels.height; ++y) {
    const std::uint32_t* row = pixels.Row(y);
    current.clear();
    int x = 0;
    while (x < pixels.width) {
      const auto stays = [&](int i) {
        return key ? (row[i] & 0x00FFFFFFu) != keyPixel : (row[i] >> 24) != 0;
      };
      while (x < pixels.width && !stays(x)) ++x;
      if (x == pixels.width) break;
      const int left = x;
      while (x < pixels.width && stays(x)) ++x;
      current.push_back(Run{left, x});
    }
    if (current == previous) {
      for (const std::size_t i : open) ++rects[i].height;
      continue;
    }
    nextOpen.clear();
    for (const Run& run : current) {
      nextOpen.push_back(rects.size());
      rects.push_back(cairo_rectangle_int_t{run.left, y, run.right - run.left, 1});
    }
    open.swap(nextOpen);
    previous.swap(current);
  }
  return cairo_region_create_rectangles(rects.data(), static_cast<int>(rects.size()));
}

}  // namespace platform::gtk
