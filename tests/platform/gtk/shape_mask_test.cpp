#include "platform/gtk/shape_mask.h"

#include <gtest/gtest.h>

#include <iterator>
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

TEST(ShapeMask, UnblendedRuleKeepsOnlyNearlyOpaquePixels) {
  // Alphas 0, 1, 0xBF, 0xC0 and 0xFF in a row.
  std::vector<std::uint32_t> px = {0u, 0x01010101u, 0xBF808080u, 0xC0808080u, 0xFF808080u};
  const auto rects = Rects(VisibleRegion({px.data(), 5, 1, 5}, std::nullopt, kUnblendedMinAlpha));
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_TRUE(Same(rects[0], {3, 0, 2, 1}));
  ShapeMask mask;
  EXPECT_TRUE(mask.Update({px.data(), 5, 1, 5}, std::nullopt, {}));
  EXPECT_TRUE(mask.Update({px.data(), 5, 1, 5}, std::nullopt, {}, kUnblendedMinAlpha));
  EXPECT_EQ(Rects(mask.Region()).size(), 1u);
}

TEST(UnblendedPixels, NearlyOpaquePixelsTakeTheirOwnColourOpaqueAndTheRestClear) {
  struct Case {
    std::uint32_t premultiplied;
    std::uint32_t shown;
  };
  const Case cases[] = {
      {0xFF102030u, 0xFF102030u},  // Opaque: unchanged.
      {0xC0604830u, 0xFF806040u},  // 0x60 * 255 / 0xC0 = 0x80, to the nearest.
      {0xE0E0E0E0u, 0xFFFFFFFFu},  // White at 0xE0.
      {0xC0FF0000u, 0xFFFF0000u},  // A colour above its alpha (not premultiplied) stays in range.
      {0xBF808080u, 0u},           // Below the rule: clear.
      {0x00FFFFFFu, 0u},           // No alpha, whatever colour.
  };
  std::vector<std::uint32_t> in;
  for (const Case& c : cases) in.push_back(c.premultiplied);
  // Two rows read through a stride wider than the row.
  in.resize(2 * 8, 0xFF0000FFu);
  const std::vector<std::uint32_t> out = UnblendedPixels({in.data(), 6, 2, 8}, kUnblendedMinAlpha);
  ASSERT_EQ(out.size(), 12u);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(out[i], cases[i].shown) << i;
  }
  EXPECT_EQ(out[6], 0xFF0000FFu);
  EXPECT_TRUE(UnblendedPixels({nullptr, 0, 0, 0}, kUnblendedMinAlpha).empty());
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
