/*
 * Paints CKXImage controls onto green surfaces and reads single pixels back, so a pixel still
 * green was not drawn. Striped pictures in red, blue and the key colour show where each part
 * landed, how it was scaled and whether key pixels were skipped. The control's stretch, blend,
 * alpha and margin settings choose how it is drawn.
 */
#include "skin/image_control.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/skin/support/fake_windows.h"

namespace skin {
namespace {

using platform::Point;
using platform::Rect;

constexpr std::uint32_t kRed = 0xFFFF0000u;
constexpr std::uint32_t kBlue = 0xFF0000FFu;
constexpr std::uint32_t kGreen = 0xFF00FF00u;
constexpr std::uint32_t kKey = 0xFFFF80FFu;

struct Surface {
  // The view points into the vector, so the vector is filled first and must keep its size; a
  // copied Surface would still point at the original's pixels.
  Surface(int w, int h, std::uint32_t fill) : pixels(static_cast<std::size_t>(w * h), fill) {
    view = platform::PixelView{pixels.data(), w, h, w};
  }
  std::uint32_t At(int x, int y) const {
    return pixels[static_cast<std::size_t>(y * view.width + x)];
  }
  std::vector<std::uint32_t> pixels;
  platform::PixelView view;
};

// Columns left to right: red, then blue; the last column is the key.
CImage Striped(int w, int h) {
  CImage image;
  image.Create(w, h, 24, false);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      image.Pixels().Row(y)[x] = x == w - 1 ? kKey : (x < w / 2 ? kRed : kBlue);
    }
  }
  return image;
}

TEST(ImageControl, TitleBarWithoutMarginsIsScaledWhole) {
  CKXImage bar;
  bar.m_image = Striped(1500, 27);
  bar.m_rcBounds = Rect{0, 0, 880, 27};
  Surface s(900, 27, kGreen);
  Canvas dc(s.view);
  bar.Paint(dc);
  EXPECT_EQ(s.At(0, 0), kRed);
  // Blue starts at source column 750, which scales to 750 * 880 / 1500 = 440; the checks stay one
  // pixel off that edge.
  EXPECT_EQ(s.At(439, 26), kRed);
  EXPECT_EQ(s.At(441, 0), kBlue);
  EXPECT_EQ(s.At(879, 0), kGreen);  // The key column, scaled down, stays see-through.
  EXPECT_EQ(s.At(880, 0), kGreen);
  EXPECT_EQ(bar.GetImageWidth(), 1500);
  EXPECT_EQ(bar.GetImageHeight(), 27);
}

TEST(ImageControl, UnstretchedPictureIsCentredVertically) {
  CKXImage icon;
  icon.m_image.Create(24, 24, 32, true, kRed);
  icon.m_bAlpha = true;
  icon.m_bStretch = false;
  icon.m_rcBounds = Rect{10, 0, 40, 30};
  Surface s(50, 40, kGreen);
  Canvas dc(s.view);
  icon.Paint(dc);
  EXPECT_EQ(s.At(10, 2), kGreen);
  // (30 - 24) / 2 = 3 puts the picture on rows 3 to 26. Across it is not centred: it starts at the
  // left edge and covers columns 10 to 33.
  EXPECT_EQ(s.At(10, 3), kRed);
  EXPECT_EQ(s.At(33, 26), kRed);
  EXPECT_EQ(s.At(34, 26), kGreen);
  EXPECT_EQ(s.At(10, 27), kGreen);
}

TEST(ImageControl, OpaqueModeUsesMarginsOnlyWhenStretched) {
  CKXImage background;
  background.m_image = Striped(29, 30);
  background.m_bBlend = false;
  background.m_rcMargins = Rect{5, 5, 5, 5};
  background.m_rcBounds = Rect{0, 0, 100, 60};
  Surface s(120, 70, kGreen);
  Canvas dc(s.view);
  background.Paint(dc);
  EXPECT_EQ(s.At(99, 30), kKey);  // Opaque copies keep key pixels.
  EXPECT_EQ(s.At(4, 30), kRed);
  EXPECT_EQ(s.At(100, 30), kGreen);

  // Not stretched: an unscaled copy at the control's corner.
  Surface t(120, 70, kGreen);
  Canvas tdc(t.view);
  background.m_bStretch = false;
  background.m_rcBounds = Rect{50, 20, 100, 60};
  background.Paint(tdc);
  EXPECT_EQ(t.At(50, 20), kRed);
  // The last column is 50 + 28 = 78 and the last row 20 + 29 = 49, though the control itself
  // reaches to 100 and 60.
  EXPECT_EQ(t.At(78, 49), kKey);
  EXPECT_EQ(t.At(79, 20), kGreen);
  EXPECT_EQ(t.At(0, 0), kGreen);
}

TEST(ImageControl, InvisibleOrEmptyDrawsNothing) {
  skin_test::FakeWindows windows;
  CKXImage image;
  image.m_rcBounds = Rect{0, 0, 10, 10};
  Surface s(10, 10, kGreen);
  Canvas dc(s.view);
  image.Paint(dc);  // No picture: nothing, but it can still be hit.
  EXPECT_TRUE(image.HitTest(Point{5, 5}));
  EXPECT_EQ(image.GetImageWidth(), 0);
  image.m_image.Create(2, 2, 24, false, kRed);
  image.m_bVisible = false;
  image.Paint(dc);
  EXPECT_FALSE(image.HitTest(Point{5, 5}));
  // A red picture was there by now, so green shows that the hidden control drew nothing.
  EXPECT_EQ(s.At(5, 5), kGreen);
}

}  // namespace
}  // namespace skin
