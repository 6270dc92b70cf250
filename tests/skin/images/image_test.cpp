/*
 * Checks pictures on their way from file bytes to drawn pixels: PNG and bitmap decoding,
 * premultiplying, the copy modes and the nine-piece stretching of a frame. Most tests build a
 * small CImage from literal pixels, draw it through a Canvas onto a Surface and read pixels back,
 * so the expected values can be worked out by hand. A picture with per-pixel alpha has to be
 * premultiplied before it is blended; the PNG decoder leaves that undone, while the resource
 * loader delivers its alpha picture ready for blending. The resource tests rely on ids 170, 183
 * and 220 being present and 98765 being absent.
 */
#include "skin/image.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "skin/nine_grid.h"
#include "tests/skin/support/png_fixture.h"
#include "tests/support/system.h"

namespace skin {
namespace {

using platform::Rect;

// The arguments follow the byte order in little-endian memory, the result reads alpha, red, green,
// blue from the top: Bgra(200, 100, 50, 128) is 0x803264C8.
constexpr std::uint32_t Bgra(std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a) {
  return (std::uint32_t{a} << 24) | (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
}
// Red 255, green 128, blue 255, opaque: the colour TransparentBlt leaves out.
constexpr std::uint32_t kKeyPixel = 0xFFFF80FFu;
constexpr std::uint32_t kRed = 0xFFFF0000u;
constexpr std::uint32_t kBlue = 0xFF0000FFu;
constexpr std::uint32_t kGreen = 0xFF00FF00u;

// A canvas over its own pixel buffer.
struct Surface {
  // The view keeps a raw pointer into the vector, so the vector must not reallocate while a Canvas
  // draws through the view. Rows follow each other without padding, which At relies on.
  Surface(int w, int h, std::uint32_t fill = 0) : pixels(static_cast<std::size_t>(w * h), fill) {
    view = platform::PixelView{pixels.data(), w, h, w};
  }
  // Counts in device pixels: the view's scale plays no part here.
  std::uint32_t At(int x, int y) const {
    return pixels[static_cast<std::size_t>(y * view.width + x)];
  }
  std::vector<std::uint32_t> pixels;
  platform::PixelView view;
};

// Takes the pixels row by row from the top, w * h of them, and stores them as given, neither
// premultiplied nor made opaque. Only a depth of 32 gives the picture an alpha channel; at 24 the
// alpha bytes are still stored.
CImage MakeImage(int w, int h, const std::vector<std::uint32_t>& pixels, int bpp = 24) {
  CImage image;
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so work only
  // in void functions.
  EXPECT_TRUE(image.Create(w, h, bpp, bpp == 32));
  const platform::PixelView view = image.Pixels();
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) view.Row(y)[x] = pixels[static_cast<std::size_t>(y * w + x)];
  }
  return image;
}

TEST(PremultiplyAlpha, TruncatesEachChannelAndKeepsAlpha) {
  // Channels become c * a / 255, rounded down: 200 * 128 / 255 = 100.4 gives 100. Alpha 0 clears
  // the whole pixel, 255 changes nothing, and 255 at alpha 1 gives 1.
  CImage image = MakeImage(
      4, 1, {Bgra(200, 100, 50, 128), Bgra(9, 9, 9, 0), Bgra(1, 2, 3, 255), Bgra(255, 255, 255, 1)},
      32);
  ASSERT_TRUE(PremultiplyAlpha(image, Rect{}));
  const auto* p = image.Pixels().Row(0);
  EXPECT_EQ(p[0], Bgra(100, 50, 25, 128));
  EXPECT_EQ(p[1], 0u);
  EXPECT_EQ(p[2], Bgra(1, 2, 3, 255));
  EXPECT_EQ(p[3], Bgra(1, 1, 1, 1));
}

TEST(PremultiplyAlpha, ClearRectangleZeroesAlphaInsideOnly) {
  // Opaque pixels come through premultiplying unchanged, so any difference must come from the
  // clear rectangle.
  CImage image = MakeImage(3, 2, std::vector<std::uint32_t>(6, Bgra(10, 20, 30, 255)), 32);
  // Right and bottom are exclusive, so 1, 0, 2, 1 covers just the middle pixel of the top row.
  // With its alpha zeroed, its colour drops to 0 as well.
  ASSERT_TRUE(PremultiplyAlpha(image, Rect{1, 0, 2, 1}));
  const platform::PixelView v = image.Pixels();
  EXPECT_EQ(v.Row(0)[1], 0u);
  EXPECT_EQ(v.Row(0)[0], Bgra(10, 20, 30, 255));
  EXPECT_EQ(v.Row(0)[2], Bgra(10, 20, 30, 255));
  EXPECT_EQ(v.Row(1)[1], Bgra(10, 20, 30, 255));
}

TEST(PremultiplyAlpha, OtherDepthsAreRefusedUnchanged) {
  // The alpha byte of 128 would show any scaling: blue would fall from 200 to 100.
  CImage image = MakeImage(1, 1, {Bgra(200, 100, 50, 128)}, 24);
  EXPECT_FALSE(PremultiplyAlpha(image, Rect{}));
  EXPECT_EQ(image.Pixels().Row(0)[0], Bgra(200, 100, 50, 128));
  CImage empty;
  EXPECT_FALSE(PremultiplyAlpha(empty, Rect{}));
}

TEST(LoadPng, RgbaKeepsAlphaAndRgbStaysOpaque) {
  const std::vector<std::uint32_t> pixels{Bgra(200, 100, 50, 128), Bgra(1, 2, 3, 0),
                                          Bgra(4, 5, 6, 255), kKeyPixel};
  CImage rgba;
  ASSERT_TRUE(rgba.LoadPng(skin_test::EncodePng(2, 2, pixels, true)));
  EXPECT_EQ(rgba.GetBPP(), 32);
  EXPECT_TRUE(rgba.HasAlpha());
  EXPECT_EQ(rgba.GetWidth(), 2);
  EXPECT_EQ(rgba.GetHeight(), 2);
  // Blue 200 above alpha 128 shows that decoding alone does not premultiply.
  EXPECT_EQ(rgba.Pixels().Row(0)[0], Bgra(200, 100, 50, 128));
  EXPECT_EQ(rgba.Pixels().Row(1)[1], kKeyPixel);

  CImage rgb;
  ASSERT_TRUE(rgb.LoadPng(skin_test::EncodePng(2, 2, pixels, false)));
  EXPECT_EQ(rgb.GetBPP(), 24);
  EXPECT_FALSE(rgb.HasAlpha());
  // Without an alpha channel in the file the decoder fills in 255, whatever alpha the pixels
  // handed to the encoder had.
  EXPECT_EQ(rgb.Pixels().Row(0)[0], Bgra(200, 100, 50, 255));
  EXPECT_EQ(rgb.Pixels().Row(0)[1], Bgra(1, 2, 3, 255));
  EXPECT_EQ(rgb.Pixels().Row(1)[1], kKeyPixel);
}

TEST(LoadPng, UnreadableBytesLeaveTheImageEmpty) {
  auto png = skin_test::EncodePng(4, 4, std::vector<std::uint32_t>(16, kRed), false);
  const std::vector<std::vector<std::uint8_t>> cases{
      {}, {1, 2, 3}, std::vector<std::uint8_t>(png.begin(), png.begin() + png.size() / 2)};
  for (const auto& bytes : cases) {
    CImage image;
    // The image starts out holding a picture, so the checks show that a failed load discards the
    // old content and does not merely leave an empty image empty.
    ASSERT_TRUE(image.Create(1, 1, 24, false));
    EXPECT_FALSE(image.LoadPng(bytes));
    EXPECT_TRUE(image.IsNull());
    EXPECT_EQ(image.GetWidth(), 0);
  }
}

// A picture whose header claims 32767 x 32767 pixels over a few bytes of
// data is refused before anything of that size is allocated: the check runs
// in a child whose peak memory is read back.
TEST(LoadPng, AForgedHugeHeaderAllocatesNothingOfItsSize) {
  auto png = skin_test::EncodePng(4, 4, std::vector<std::uint32_t>(16, kRed), false);
  // The signature takes 8 bytes and the header chunk 25, so 33 bytes must exist before the fields
  // below are patched.
  ASSERT_GT(png.size(), 33u);
  // In a PNG the width is at byte 16 and the height at byte 20, after the signature, the chunk
  // length and the chunk type. Both are big-endian, so 00 00 7F FF is 32767.
  for (const std::size_t offset : {std::size_t{16}, std::size_t{20}}) {
    png[offset] = 0x00;
    png[offset + 1] = 0x00;
    png[offset + 2] = 0x7F;
    png[offset + 3] = 0xFF;
  }
  // The chunk's checksum covers its 4 type bytes and 13 data bytes from offset 12 and is stored at
  // 29, high byte first. Without a matching one the decoder could refuse the file for its checksum
  // and the size would go untested.
  const uLong crc = crc32(0, png.data() + 12, 17);
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));

  // Peak memory belongs to a whole process and does not fall again, so measured here it would
  // include whatever earlier tests used. The child's results come back as text, the load result
  // first.
  const auto report = kxtest::InChild([&png] {
    CImage image;
    const bool loaded = image.LoadPng(png);
    return std::to_string(loaded ? 1 : 0) + " " + std::to_string(kxtest::PeakResidentKilobytes());
  });
  ASSERT_TRUE(report.has_value());
  std::istringstream fields(*report);
  long loaded = -1;
  long peak = -1;
  fields >> loaded >> peak;
  EXPECT_EQ(loaded, 0);
  // A report that lacks the figure fails here and does not pass as a very small peak.
  EXPECT_GT(peak, 0);
  // The claimed size is about 1.07 billion pixels, so even one byte for each would need about 1
  // GiB, twice this limit.
  EXPECT_LT(peak, 512L * 1024) << "peak resident kilobytes";
}

TEST(LoadPngResource, MissingIdReturnsFalseAndLeavesImageEmpty) {
  CImage image;
  ASSERT_TRUE(image.Create(2, 2, 24, false));
  // The old 2 x 2 picture must be gone too, so a caller does not go on drawing it under the new
  // id.
  EXPECT_FALSE(LoadPngResource(image, 98765));
  EXPECT_TRUE(image.IsNull());
}

TEST(LoadPngResource, PicturesComeBlendableAndTheBitmapKeyed) {
  CImage picture;
  EXPECT_TRUE(LoadPngResource(picture, 183));
  EXPECT_EQ(picture.GetWidth(), 29);
  EXPECT_EQ(picture.GetHeight(), 30);
  EXPECT_EQ(picture.GetBPP(), 24);
  CImage backdrop;
  EXPECT_TRUE(LoadPngResource(backdrop, 170));
  EXPECT_EQ(backdrop.GetBPP(), 32);
  EXPECT_TRUE(backdrop.HasAlpha());
  // Premultiplied: no colour channel exceeds its alpha.
  const platform::PixelView v = backdrop.Pixels();
  // One flag gathers the results, so a bad picture gives a single failure and not one for each
  // sampled pixel. One pixel in seven is looked at each way.
  bool premultiplied = true;
  for (int y = 0; y < v.height; y += 7) {
    for (int x = 0; x < v.width; x += 7) {
      const std::uint32_t p = v.Row(y)[x];
      const std::uint32_t a = p >> 24;
      premultiplied &= (p & 0xFF) <= a && ((p >> 8) & 0xFF) <= a && ((p >> 16) & 0xFF) <= a;
    }
  }
  EXPECT_TRUE(premultiplied);
  // Id 220 is only a bitmap: loaded, but reported as not from a PNG.
  CImage bitmap;
  // False therefore does not mean that nothing was loaded: a missing id leaves the image empty,
  // this one fills it. A caller who needs to know the difference has to ask IsNull.
  EXPECT_FALSE(LoadPngResource(bitmap, 220));
  EXPECT_EQ(bitmap.GetWidth(), 29);
  EXPECT_EQ(bitmap.GetHeight(), 30);
  EXPECT_EQ(bitmap.Pixels().Row(0)[0], kKeyPixel);
}

TEST(LoadBmp, BottomUpAndTopDownRows) {
  // 2 x 2, 24 bits, rows padded to 8 bytes.
  std::vector<std::uint8_t> bmp{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0,  0, 0, 40, 0, 0,
                                0,   2,   0, 0, 0, 2, 0, 0, 0, 1, 0,  24, 0, 0, 0,  0, 0};
  // The 14-byte file header and the 40-byte info header make 54 bytes, the pixel offset given at
  // byte 10. The header fields not spelled out above become zero.
  bmp.resize(54, 0);
  // Each pixel is stored blue, green, red, so 0, 0, 255 is red; two pixels take 6 bytes and 2 more
  // pad the row.
  const std::vector<std::uint8_t> rows{0, 0,   255, 255, 0, 0, 0, 0,   // red, blue
                                       0, 255, 0,   0,   0, 0, 0, 0};  // green, black
  bmp.insert(bmp.end(), rows.begin(), rows.end());
  CImage image;
  ASSERT_TRUE(image.LoadBmp(bmp));
  EXPECT_EQ(image.GetBPP(), 24);
  EXPECT_EQ(image.Pixels().Row(1)[0], kRed);  // The first file row is the bottom.
  EXPECT_EQ(image.Pixels().Row(1)[1], kBlue);
  EXPECT_EQ(image.Pixels().Row(0)[0], kGreen);
  bmp[22] = 0xFE;  // Height -2: top-down.
  // The height is a signed 32-bit little-endian number at byte 22, so the upper three bytes must
  // be FF as well: FFFFFFFE is -2.
  bmp[23] = bmp[24] = bmp[25] = 0xFF;
  ASSERT_TRUE(image.LoadBmp(bmp));
  EXPECT_EQ(image.Pixels().Row(0)[0], kRed);
  // Only a padding byte of the last row is lost, yet the file is refused and the picture from the
  // load before is dropped.
  bmp.resize(bmp.size() - 1);  // Truncated.
  EXPECT_FALSE(image.LoadBmp(bmp));
  EXPECT_TRUE(image.IsNull());
}

TEST(CopyModes, StretchBltScalesByNearestPixel) {
  // 2 x 1 picture red | blue stretched to 5 pixels: centres 0.5..4.5 of 5
  // map to source columns 0, 0, 1, 1, 1 (centre 2.5 * 2 / 5 = 1.0).
  CImage image = MakeImage(2, 1, {kRed, kBlue});
  // Seven columns for a target of five: columns 0 and 6 must stay green and show any write beside
  // the rectangle.
  Surface s(7, 2, kGreen);
  Canvas dc(s.view);
  ASSERT_TRUE(image.StretchBlt(dc, Rect{1, 0, 6, 2}, Rect{0, 0, 2, 1}));
  const std::vector<std::uint32_t> row{kGreen, kRed, kRed, kBlue, kBlue, kBlue, kGreen};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 7; ++x) EXPECT_EQ(s.At(x, y), row[static_cast<std::size_t>(x)]) << x;
  }
  // Shrinking 4 -> 2 takes columns 1 and 3.
  CImage four = MakeImage(4, 1, {kRed, kBlue, kGreen, kKeyPixel});
  Surface t(2, 1);
  Canvas tdc(t.view);
  ASSERT_TRUE(four.StretchBlt(tdc, Rect{0, 0, 2, 1}, Rect{0, 0, 4, 1}));
  EXPECT_EQ(t.At(0, 0), kBlue);
  EXPECT_EQ(t.At(1, 0), kKeyPixel);
}

TEST(CopyModes, TransparentBltKeepsDestinationUnderKeyPixels) {
  // The third pixel has red 254 where the key has 255, so a comparison with any tolerance would
  // wrongly leave it out.
  CImage image = MakeImage(3, 1, {kKeyPixel, kRed, Bgra(0xFF, 0x80, 0xFE, 0xFF)});
  Surface s(3, 1, kGreen);
  Canvas dc(s.view);
  ASSERT_TRUE(image.TransparentBlt(dc, Rect{0, 0, 3, 1}, Rect{0, 0, 3, 1}));
  EXPECT_EQ(s.At(0, 0), kGreen);
  EXPECT_EQ(s.At(1, 0), kRed);
  EXPECT_EQ(s.At(2, 0), Bgra(0xFF, 0x80, 0xFE, 0xFF));  // One off the key: copied.
}

TEST(CopyModes, AlphaBlendWithPerPixelAlpha) {
  CImage image = MakeImage(3, 1, {Bgra(200, 100, 50, 128), 0u, kRed}, 32);
  ASSERT_TRUE(PremultiplyAlpha(image, Rect{}));
  Surface s(3, 1, kBlue);
  Canvas dc(s.view);
  // The final 255 is the constant alpha, which at this value leaves the picture's own alpha as it
  // is. The empty pixel then keeps the destination and the opaque one replaces it.
  ASSERT_TRUE(image.AlphaBlend(dc, 0, 0, 3, 1, 0, 0, 3, 1, 255));
  // 100 + 255 * 127 / 255 = 227 blue; alpha 128 + 255 * 127 / 255 = 255.
  EXPECT_EQ(s.At(0, 0), Bgra(227, 50, 25, 255));
  EXPECT_EQ(s.At(1, 0), kBlue);
  EXPECT_EQ(s.At(2, 0), kRed);
}

TEST(CopyModes, AlphaBlendWithConstantAlpha) {
  // Opaque red at constant alpha 254 over opaque blue: 254 red, 1 blue.
  CImage opaque = MakeImage(1, 1, {kRed}, 24);
  Surface s(1, 1, kBlue);
  Canvas dc(s.view);
  ASSERT_TRUE(opaque.AlphaBlend(dc, 0, 0, 1, 1, 0, 0, 1, 1, 254));
  EXPECT_EQ(s.At(0, 0), Bgra(1, 0, 254, 255));

  // A picture without alpha channel ignores its alpha bytes.
  CImage noAlpha;
  // The picture is 32 bits deep but created without an alpha channel, so its alpha byte of 0
  // counts as opaque. At constant alpha 128, red is 200 * 128 / 255 = 100, blue 255 * 127 / 255 =
  // 127 and alpha 128 + 127 = 255.
  ASSERT_TRUE(noAlpha.Create(1, 1, 32, false, Bgra(0, 0, 200, 0)));
  Surface t(1, 1, kBlue);
  Canvas tdc(t.view);
  ASSERT_TRUE(noAlpha.AlphaBlend(tdc, 0, 0, 1, 1, 0, 0, 1, 1, 128));
  EXPECT_EQ(t.At(0, 0), Bgra(127, 0, 100, 255));

  // Per-pixel and constant alpha multiply: 128 * 254 / 255 -> 127.
  CImage half = MakeImage(1, 1, {Bgra(0, 0, 128, 128)}, 32);
  // Over an all-zero surface the destination adds nothing, so the result is the scaled source
  // itself.
  Surface u(1, 1, 0u);
  Canvas udc(u.view);
  ASSERT_TRUE(half.AlphaBlend(udc, 0, 0, 1, 1, 0, 0, 1, 1, 254));
  EXPECT_EQ(u.At(0, 0), Bgra(0, 0, 127, 127));
}

TEST(CopyModes, AlphaBlendRowsMatchTheRoundedFormula) {
  // Long rows take the four-pixel path: mixed runs of opaque, empty and
  // partly transparent sources over varied destinations.
  constexpr int kW = 37;
  std::vector<std::uint32_t> source(kW);
  std::vector<std::uint32_t> dest(kW);
  std::uint32_t seed = 12345;
  // A fixed seed and unsigned wrap-around give the same numbers on each run. Callers shift right
  // by 8, because the lowest bits of such a generator repeat after a short cycle.
  const auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int i = 0; i < kW; ++i) {
    // Pixels 0 to 7 are opaque, 8 to 15 empty and the rest random. A width of 37 is nine groups of
    // four and one left over, so the end of the row is covered too.
    const std::uint32_t a = i < 8 ? 255 : (i < 16 ? 0 : (next() >> 8) & 0xFF);
    // Scaling by a / 255 keeps the channel at or below its alpha, as premultiplied pixels require;
    // otherwise source plus scaled destination could pass 255.
    const auto channel = [&] { return a == 0 ? 0u : ((next() >> 8) & 0xFF) * a / 255; };
    // The order in which the three calls run is left to the compiler, so the colours may differ
    // between builds. The check reads the stored pixels and is not affected.
    source[static_cast<std::size_t>(i)] =
        (a << 24) | (channel() << 16) | (channel() << 8) | channel();
    dest[static_cast<std::size_t>(i)] = next() | 0xFF000000u;
  }
  CImage image = MakeImage(kW, 1, source, 32);
  Surface s(kW, 1);
  // Must have the surface's own length: a longer vector would move the buffer and leave the view
  // pointing at the old one.
  s.pixels = dest;
  Canvas dc(s.view);
  ASSERT_TRUE(image.AlphaBlend(dc, 0, 0, kW, 1, 0, 0, kW, 1, 255));
  for (int i = 0; i < kW; ++i) {
    const std::uint32_t src = source[static_cast<std::size_t>(i)];
    const std::uint32_t dst = dest[static_cast<std::size_t>(i)];
    const std::uint32_t inv = 255 - (src >> 24);
    std::uint32_t expected = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const std::uint32_t d = (dst >> shift) & 0xFF;
      // Doubling and adding 255 before dividing by 510 adds one half in whole numbers: d = 100 and
      // inv = 127 give 25655 / 510 = 50, where the exact value is 49.8.
      const std::uint32_t scaled = (d * inv * 2 + 255) / 510;  // d * inv / 255, rounded.
      // The source channel is at most alpha and the scaled part at most 255 - alpha, so the sum
      // fits in 8 bits and does not carry into the next channel.
      expected |= (((src >> shift) & 0xFF) + scaled) << shift;
    }
    EXPECT_EQ(s.At(i, 0), expected) << i;
  }
}

TEST(CopyModes, ClipAndBoundsAreRespected) {
  CImage image = MakeImage(2, 2, std::vector<std::uint32_t>(4, kRed));
  Surface s(4, 4, kGreen);
  Canvas dc(s.view, Rect{1, 1, 3, 3});
  // The target reaches far beyond the canvas on all sides. The picture is one solid colour, so
  // only the clip edge decides where red appears.
  ASSERT_TRUE(image.StretchBlt(dc, Rect{-10, -10, 10, 10}, Rect{0, 0, 2, 2}));
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(s.At(x, y), (x >= 1 && x < 3 && y >= 1 && y < 3) ? kRed : kGreen) << x << y;
    }
  }
  // Sources outside the picture and empty rectangles are refused.
  EXPECT_FALSE(image.StretchBlt(dc, Rect{0, 0, 2, 2}, Rect{1, 1, 3, 3}));
  EXPECT_FALSE(image.TransparentBlt(dc, Rect{0, 0, 2, 2}, Rect{-1, 0, 1, 2}));
  EXPECT_FALSE(image.AlphaBlend(dc, 0, 0, 0, 2, 0, 0, 2, 2, 255));
  CImage empty;
  EXPECT_FALSE(empty.StretchBlt(dc, Rect{0, 0, 2, 2}, Rect{0, 0, 2, 2}));
}

TEST(CopyModes, BitBltCopiesTheTopLeftToTheOrigin) {
  CImage image = MakeImage(2, 2, {kRed, kBlue, kKeyPixel, kGreen});
  Surface s(3, 3, 0u);
  Canvas dc(s.view);
  // The two numbers are the width and height to copy: one column, two rows. The pixel at 1, 0
  // therefore stays 0.
  ASSERT_TRUE(image.BitBlt(dc, 1, 2));
  EXPECT_EQ(s.At(0, 0), kRed);
  EXPECT_EQ(s.At(0, 1), kKeyPixel);
  EXPECT_EQ(s.At(1, 0), 0u);
}

// A canvas of scale 2 takes the same logical rectangles and fills twice as
// many device pixels each way.
TEST(CopyModes, OnADoubleScaleCanvasEveryCopyIsTheLogicalOneEnlarged) {
  const std::uint32_t kHalf = Bgra(0, 60, 0, 128);  // Premultiplied, half transparent.
  const CImage opaque = MakeImage(4, 3,
                                  {kRed, kBlue, kKeyPixel, kGreen, kBlue, kKeyPixel, kRed, kGreen,
                                   kGreen, kRed, kBlue, kKeyPixel});
  const CImage blended = MakeImage(2, 2, {kRed, kHalf, 0u, kBlue}, 32);
  // The clip is in logical units, and the same drawing runs once on each canvas, so neither may
  // depend on the scale.
  struct Case {
    const char* name;
    Rect clip;
    std::function<void(Canvas&)> draw;
  };
  const Rect all{0, 0, 9, 7};
  const Case cases[] = {
      {"stretch 1:1", all,
       [&](Canvas& dc) {
         opaque.StretchBlt(dc, {1, 1, 5, 4}, {0, 0, 4, 3});
       }},
      {"stretch 2:1", all,
       [&](Canvas& dc) {
         opaque.StretchBlt(dc, {0, 0, 8, 6}, {0, 0, 4, 3});
       }},
      {"stretch, clipped",
       {2, 1, 6, 5},
       [&](Canvas& dc) {
         opaque.StretchBlt(dc, {0, 0, 8, 6}, {0, 0, 4, 3});
       }},
      {"colour key", all,
       [&](Canvas& dc) {
         opaque.TransparentBlt(dc, {2, 2, 6, 5}, {0, 0, 4, 3});
       }},
      {"alpha blend", all,
       [&](Canvas& dc) { blended.AlphaBlend(dc, 3, 1, 2, 2, 0, 0, 2, 2, 200); }},
      {"unscaled copy", all,
       [&](Canvas& dc) {
         opaque.BitBlt(dc, 3, 2, {4, 4});
       }},
      {"fill",
       {1, 0, 9, 3},
       [&](Canvas& dc) {
         dc.FillRect({0, 1, 5, 6}, kHalf);
       }},
  };
  for (const Case& c : cases) {
    Surface logical(9, 7, kGreen);
    Canvas ldc(logical.view, c.clip);
    c.draw(ldc);
    Surface device(18, 14, kGreen);
    // The scale has to be set before the Canvas is built from the view.
    device.view.scale = 2;
    Canvas ddc(device.view, c.clip);
    c.draw(ddc);
    int differing = 0;
    for (int y = 0; y < 14; ++y) {
      // Device columns 10 and 11 both belong to logical column 5, so halving the coordinates finds
      // the pixel to compare with. Differences are counted, so a failing case reports one number
      // under its name.
      for (int x = 0; x < 18; ++x) differing += device.At(x, y) != logical.At(x / 2, y / 2);
    }
    EXPECT_EQ(differing, 0) << c.name;
  }

  // A stretch by a ratio that is no whole number still gives every device
  // pixel one of the picture's own: nothing in between.
  const CImage row = MakeImage(3, 1, {kRed, kBlue, kGreen});
  // 14 x 2 device pixels at scale 2 are 7 x 1 logical ones, so three source columns spread over 14
  // device columns, about 4.7 each.
  Surface device(14, 2, 0u);
  device.view.scale = 2;
  Canvas dc(device.view);
  ASSERT_TRUE(row.StretchBlt(dc, Rect{0, 0, 7, 1}, Rect{0, 0, 3, 1}));
  for (int x = 0; x < 14; ++x) {
    const std::uint32_t p = device.At(x, 0);
    // Leaves open which source pixel is chosen and asks only that it is not a mixture.
    EXPECT_TRUE(p == kRed || p == kBlue || p == kGreen) << x;
    EXPECT_EQ(device.At(x, 1), p) << x;
  }
}

TEST(NineGrid, LoginBackgroundPiecesMapCentreOntoTheWholeInside) {
  const Rect margins{5, 5, 5, 5};
  // The pieces come row by row: 0 is the top left, 2 the top right, 4 the centre and 8 the bottom
  // right. A GridPiece holds the destination first, then the source.
  const auto pieces = NineGridPieces(29, 30, margins, Rect{0, 0, 1325, 800});
  ASSERT_EQ(pieces.size(), 9u);
  // Centre: source 5, 5, 19 x 20 onto 5, 5, 1315 x 790.
  EXPECT_EQ(pieces[4], (GridPiece{Rect{5, 5, 1320, 795}, Rect{5, 5, 24, 25}}));
  EXPECT_EQ(pieces[0], (GridPiece{Rect{0, 0, 5, 5}, Rect{0, 0, 5, 5}}));
  EXPECT_EQ(pieces[2], (GridPiece{Rect{1320, 0, 1325, 5}, Rect{24, 0, 29, 5}}));
  EXPECT_EQ(pieces[8], (GridPiece{Rect{1320, 795, 1325, 800}, Rect{24, 25, 29, 30}}));
}

TEST(NineGrid, DrawsFramePixelsUnscaledAndStretchesTheCentre) {
  // A 29 x 30 picture: red frame 5 wide, blue inside, one green pixel in the
  // top-left corner and one key pixel at the bottom-right corner.
  std::vector<std::uint32_t> pixels(29 * 30);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 29; ++x) {
      // The right margin begins at 29 - 5 = 24 and the bottom one at 30 - 5 = 25.
      const bool frame = x < 5 || x >= 24 || y < 5 || y >= 25;
      pixels[static_cast<std::size_t>(y * 29 + x)] = frame ? kRed : kBlue;
    }
  }
  // Single odd pixels in two corners show whether corners are copied one to one: a stretched
  // corner would spread the green to 1, 0.
  pixels[0] = kGreen;
  pixels[29 * 30 - 1] = kKeyPixel;
  const CImage image = MakeImage(29, 30, pixels);
  Surface s(1325, 800, 0u);
  Canvas dc(s.view);
  ASSERT_TRUE(DrawNineGrid(image, dc, Rect{5, 5, 5, 5}, Rect{0, 0, 1325, 800},
                           CopyMode{CopyMode::Stretch}));
  EXPECT_EQ(s.At(0, 0), kGreen);
  EXPECT_EQ(s.At(1, 0), kRed);
  EXPECT_EQ(s.At(1324, 799), kKeyPixel);
  EXPECT_EQ(s.At(4, 4), kRed);
  // The seams lie between 4 and 5 and between 1319 and 1320, where 1325 - 5 begins the right
  // margin. Checking both sides catches a piece that is off by one.
  EXPECT_EQ(s.At(5, 5), kBlue);
  EXPECT_EQ(s.At(1319, 794), kBlue);
  EXPECT_EQ(s.At(1320, 794), kRed);
  EXPECT_EQ(s.At(700, 3), kRed);
  EXPECT_EQ(s.At(700, 400), kBlue);

  // Colour-keyed pieces leave the destination under the key pixel.
  Surface t(1325, 800, kGreen);
  Canvas tdc(t.view);
  // The same picture and split as above, so only the copy mode makes the difference at the last
  // corner.
  ASSERT_TRUE(DrawNineGrid(image, tdc, Rect{5, 5, 5, 5}, Rect{0, 0, 1325, 800},
                           CopyMode{CopyMode::Transparent}));
  EXPECT_EQ(t.At(1324, 799), kGreen);
  EXPECT_EQ(t.At(1323, 799), kRed);
}

TEST(NineGrid, InvalidSplitsFallBack) {
  // A direction is split only if its two margins leave something between them in both the picture
  // and the destination; a sum equal to either size is already too much. The two directions are
  // judged separately, which gives 9 pieces for both, 3 for one and none for neither.
  struct Case {
    const char* name;
    Rect margins;
    Rect dest;
    std::size_t pieces;
  };
  const Case cases[] = {
      {"no margins", {0, 0, 0, 0}, {0, 0, 100, 100}, 0},
      {"left + right = picture width", {14, 0, 15, 0}, {0, 0, 100, 100}, 0},
      {"left + right = destination width", {5, 0, 5, 0}, {0, 0, 10, 100}, 0},
      {"top + bottom = picture height, horizontal valid", {5, 15, 5, 15}, {0, 0, 100, 100}, 3},
      {"only vertical valid", {0, 5, 0, 5}, {0, 0, 100, 100}, 3},
      {"both valid", {5, 5, 5, 5}, {0, 0, 100, 100}, 9},
      {"top + bottom = destination height", {5, 5, 5, 5}, {0, 0, 100, 10}, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NineGridPieces(29, 30, c.margins, c.dest).size(), c.pieces) << c.name;
  }
  // Only the horizontal split: three full-height columns.
  const auto columns = NineGridPieces(29, 30, Rect{5, 0, 5, 0}, Rect{10, 20, 110, 60});
  ASSERT_EQ(columns.size(), 3u);
  // The destination runs from 10 to 110, so margins of 5 put the middle column at 15 to 105; its
  // source is 5 to 29 - 5 = 24 over the whole height.
  EXPECT_EQ(columns[1], (GridPiece{Rect{15, 20, 105, 60}, Rect{5, 0, 24, 30}}));
  // Only the vertical split: three full-width rows.
  const auto rows = NineGridPieces(29, 30, Rect{0, 5, 0, 5}, Rect{10, 20, 110, 60});
  ASSERT_EQ(rows.size(), 3u);
  // The bottom row keeps its height of 5 and starts at 60 - 5 = 55, taken from source row 30 - 5 =
  // 25.
  EXPECT_EQ(rows[2], (GridPiece{Rect{10, 55, 110, 60}, Rect{0, 25, 29, 30}}));

  CImage image = MakeImage(29, 30, std::vector<std::uint32_t>(29 * 30, kRed));
  Surface s(10, 10, kGreen);
  Canvas dc(s.view);
  // With no split possible it returns false and draws nothing, so the caller can still draw the
  // picture another way.
  EXPECT_FALSE(DrawNineGrid(image, dc, Rect{}, Rect{0, 0, 10, 10}, CopyMode{}));
  EXPECT_EQ(s.At(5, 5), kGreen);
}

}  // namespace
}  // namespace skin
