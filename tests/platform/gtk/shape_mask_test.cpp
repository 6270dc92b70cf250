#include "platform/gtk/shape_mask.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform::gtk {
namespace {

std::vector<cairo_rectangle_int_t> Rects(cairo_region_t* region) {
  std::vector<cairo_rectangle_int_t> out(
      static_cast<std::size_t>(cairo_region_num_rectangles(region)));
  for (std::size_t i = 0; i < out.size(); ++i) {
    cairo_region_get_rectangle(region, static_cast<int>(i), &out[i]);
  }
  cairo_region_destroy(region);
  return out;
}

bool Same(const cairo_rectangle_int_t& a, const cairo_rectangle_int_t& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

constexpr std::uint32_t kKey = 0xFFFF80FFu;  // RGB(255, 128, 255) as BGRA.

TEST(ShapeMask, KeyPixelsAreCutWhateverTheirAlphaAndNearKeysStay) {
  std::vector<std::uint32_t> px(6 * 4, 0xFF101010u);
  px[0] = kKey;
  px[1] = 0x00FF80FFu;  // The key colour with alpha 0 is still the key.
  px[2] = 0xFFFF80FEu;  // One step off the key stays.
  for (int y = 2; y < 4; ++y) px[y * 6 + 5] = kKey;
  const auto rects = Rects(VisibleRegion({px.data(), 6, 4, 6}, Rgb(255, 128, 255)));
  // Row 0: 2..6; row 1: 0..6; rows 2-3: 0..5.
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_TRUE(Same(rects[0], {2, 0, 4, 1}));
  EXPECT_TRUE(Same(rects[1], {0, 1, 6, 1}));
  EXPECT_TRUE(Same(rects[2], {0, 2, 5, 2}));
}

TEST(ShapeMask, AlphaRuleKeepsEveryPixelThatIsNotFullyTransparent) {
  std::vector<std::uint32_t> px(4 * 3, 0u);
  px[1] = 0x01000000u;  // Alpha 1 stays.
  px[2] = 0x00FFFFFFu;  // Colour without alpha goes.
  for (int x = 0; x < 4; ++x) px[2 * 4 + x] = 0xFF000000u;
  const auto rects = Rects(VisibleRegion({px.data(), 4, 3, 4}, std::nullopt));
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_TRUE(Same(rects[0], {1, 0, 1, 1}));
  EXPECT_TRUE(Same(rects[1], {0, 2, 4, 1}));
}

TEST(ShapeMask, RepaintReportsChangeOnlyWhenTheRowsItTouchedChanged) {
  std::vector<std::uint32_t> px(10 * 10, 0xFF202020u);
  const PixelView view{px.data(), 10, 10, 10};
  ShapeMask mask;
  EXPECT_TRUE(mask.Update(view, Rgb(255, 128, 255), {0, 0, 10, 10}));
  EXPECT_FALSE(mask.Update(view, Rgb(255, 128, 255), {0, 0, 10, 10}));
  px[5 * 10 + 5] = kKey;
  EXPECT_FALSE(mask.Update(view, Rgb(255, 128, 255), {0, 0, 10, 3}));  // Not repainted there.
  EXPECT_TRUE(mask.Update(view, Rgb(255, 128, 255), {4, 4, 6, 6}));
  EXPECT_EQ(Rects(mask.Region()).size(), 4u);        // Above, left, right, below the hole.
  EXPECT_TRUE(mask.Update(view, std::nullopt, {}));  // Another rule rescans all.
}

}  // namespace
}  // namespace platform::gtk
