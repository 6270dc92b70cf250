// What every text renderer does, whatever draws the glyphs: the skin's two
// faces at their glyph size, placement, clipping, colour-key pixels, double
// density, background and underline. Each system's test program links this
// with its own renderer_under_test.h definitions.
#include "tests/platform/text/renderer_under_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace platform {
namespace {

TEST(TextRenderer, NamedFacesKeepTheirGlyphSizeForACellHeight) {
  auto text = RendererUnderTest();
  // CJK ideographs advance by one em: Song's em is its cell height, YaHei's
  // about 0.76 of it.
  struct Case {
    const wchar_t* face;
    int height;
    int width;  // Of four ideographs.
  };
  const Case cases[] = {
      {L"宋体", 12, 48}, {L"宋体", 20, 80}, {L"微软雅黑", 13, 39}, {L"微软雅黑", 20, 61}};
  for (const Case& c : cases) {
    const auto font = text->CreateFont(FontRequest{c.face, c.height, 0, false});
    ASSERT_NE(font, nullptr);
    const Size size = text->Measure(font.get(), L"一二三四");
    EXPECT_NEAR(size.cx, c.width, 2) << c.height;
    EXPECT_GE(size.cy, c.height) << c.height;
  }
  // Another face is sized by the cell of the font it resolves to.
  const auto other = text->CreateFont(FontRequest{kLatinFace, 20, 0, false});
  const Size line = text->Measure(other.get(), L"Ag");
  EXPECT_GE(line.cy, 20);
  EXPECT_LE(line.cy, 22);
  const auto regular = text->CreateFont(FontRequest{L"宋体", 20, 0, false});
  const auto bold = text->CreateFont(FontRequest{L"宋体", 20, 700, false});
  EXPECT_GT(text->Measure(regular.get(), L"ABCDEFGH").cx, text->Measure(regular.get(), L"ABC").cx);
  EXPECT_GE(text->Measure(bold.get(), L"ABCDEFGH").cx,
            text->Measure(regular.get(), L"ABCDEFGH").cx);
  EXPECT_EQ(text->Measure(nullptr, L"").cx, 0);
  EXPECT_GE(text->Measure(nullptr, L"").cy, 12);
  // An ampersand is text, not the mark of a keyboard shortcut.
  EXPECT_GT(text->Measure(regular.get(), L"A&B").cx, text->Measure(regular.get(), L"AB").cx);
}

struct Ink {
  Rect box{1 << 20, 1 << 20, -1, -1};
  int count = 0;
  bool onlyRed = true;
};

Ink FindInk(const std::vector<std::uint32_t>& pixels, int width) {
  Ink ink;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const std::uint32_t p = pixels[i];
    if (p == 0) continue;
    const int x = static_cast<int>(i) % width;
    const int y = static_cast<int>(i) / width;
    ++ink.count;
    ink.box = Rect{std::min(ink.box.left, x), std::min(ink.box.top, y),
                   std::max(ink.box.right, x + 1), std::max(ink.box.bottom, y + 1)};
    if ((p & 0xFFFF) != 0) ink.onlyRed = false;
  }
  return ink;
}

TEST(TextRenderer, DrawsInsideTheRectangleInTheColour) {
  auto text = RendererUnderTest();
  const auto font = text->CreateFont(FontRequest{L"微软雅黑", 20, 0, false});
  constexpr int kW = 200;
  constexpr int kH = 60;
  std::vector<std::uint32_t> pixels(kW * kH, 0);
  const PixelView view{pixels.data(), kW, kH, kW};
  TextDrawing drawing;
  drawing.font = font.get();
  drawing.color = Rgb(255, 0, 0);
  const Rect rect{10, 10, 190, 50};
  text->Draw(view, Rect{0, 0, kW, kH}, L"测试文字", rect, drawing);
  const Ink left = FindInk(pixels, kW);
  ASSERT_GT(left.count, 50);
  EXPECT_TRUE(left.onlyRed);
  EXPECT_GE(left.box.left, rect.left);
  EXPECT_LE(left.box.left, rect.left + 4);
  EXPECT_GE(left.box.top, rect.top);
  EXPECT_LE(left.box.bottom, rect.top + 22);

  // Centred and vertically centred text moves into the middle.
  std::fill(pixels.begin(), pixels.end(), 0);
  drawing.format = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
  text->Draw(view, Rect{0, 0, kW, kH}, L"测试文字", rect, drawing);
  const Ink centred = FindInk(pixels, kW);
  EXPECT_NEAR((centred.box.left + centred.box.right) / 2, 100, 4);
  EXPECT_NEAR((centred.box.top + centred.box.bottom) / 2, 30, 4);

  // Nothing outside the clip, nor outside the rectangle.
  std::fill(pixels.begin(), pixels.end(), 0);
  drawing.format = DT_LEFT;
  text->Draw(view, Rect{0, 0, 30, kH}, L"测试文字", rect, drawing);
  EXPECT_LE(FindInk(pixels, kW).box.right, 30);
  std::fill(pixels.begin(), pixels.end(), 0);
  text->Draw(view, Rect{0, 0, kW, kH}, L"测试文字", Rect{10, 10, 25, 50}, drawing);
  EXPECT_LE(FindInk(pixels, kW).box.right, 25);
}

// Over the colour key a glyph pixel is all text or none: a blend would leave
// near-key pixels that show as a fringe on a keyed window. Elsewhere the
// edges stay smooth.
TEST(TextRenderer, TextOnTheColourKeyLeavesOnlyKeyAndTextPixels) {
  auto text = RendererUnderTest();
  const auto font = text->CreateFont(FontRequest{L"宋体", 26, 0, true});
  constexpr int kW = 240;
  constexpr int kH = 40;
  constexpr std::uint32_t kKey = 0xFFFF80FFu;  // RGB(255, 128, 255) as BGRA.
  constexpr std::uint32_t kYellow = 0xFFFFFF00u;
  std::vector<std::uint32_t> pixels(kW * kH, kKey);
  pixels.resize(kW * kH * 2, 0xFF101018u);  // A second, dark half.
  TextDrawing drawing;
  drawing.font = font.get();
  drawing.color = Rgb(255, 255, 0);
  drawing.colorKey = Rgb(255, 128, 255);
  const PixelView keyed{pixels.data(), kW, kH, kW};
  const PixelView dark{pixels.data() + kW * kH, kW, kH, kW};
  text->Draw(keyed, Rect{0, 0, kW, kH}, L"检测到网络异常", Rect{0, 0, kW, kH}, drawing);
  text->Draw(dark, Rect{0, 0, kW, kH}, L"检测到网络异常", Rect{0, 0, kW, kH}, drawing);
  int textPixels = 0;
  for (int i = 0; i < kW * kH; ++i) {
    ASSERT_TRUE(pixels[i] == kKey || pixels[i] == kYellow) << std::hex << pixels[i];
    textPixels += pixels[i] == kYellow;
  }
  EXPECT_GT(textPixels, 100);
  int blended = 0;
  for (int i = kW * kH; i < kW * kH * 2; ++i) {
    blended += pixels[i] != 0xFF101018u && pixels[i] != kYellow;
  }
  EXPECT_GT(blended, 50) << "edges over other colours stay anti-aliased";
}

// On a buffer of scale 2 the logical rectangle and clip stay as they are and
// the glyphs are rasterised at the buffer's resolution: edges fall on single
// device pixels, which an enlarged logical drawing never has.
TEST(TextRenderer, AtDoubleScaleTextIsDrawnAtDeviceResolution) {
  auto text = RendererUnderTest();
  const auto font = text->CreateFont(FontRequest{L"宋体", 20, 0, false});
  const std::wstring words = L"检测到网络异常";
  const auto latin = text->CreateFont(FontRequest{kLatinFace, 13, 0, false});
  const std::wstring version = L"version 3.0.0.0 (illicit)";
  const Size measured = text->Measure(latin.get(), version);
  constexpr int kW = 200;
  constexpr int kH = 40;
  constexpr std::uint32_t kKey = 0xFFFF80FFu;
  constexpr std::uint32_t kRed = 0xFFFF0000u;
  const Rect rect{10, 8, 190, 32};
  struct Case {
    const char* name;
    std::uint32_t ground;
    bool keyed;
  };
  for (const Case& c : {Case{"plain", 0u, false}, Case{"over the key", kKey, true}}) {
    TextDrawing drawing;
    drawing.font = font.get();
    drawing.color = Rgb(255, 0, 0);
    if (c.keyed) drawing.colorKey = Rgb(255, 128, 255);
    std::vector<std::uint32_t> logical(kW * kH, c.ground);
    text->Draw(PixelView{logical.data(), kW, kH, kW}, Rect{0, 0, kW, kH}, words, rect, drawing);
    std::vector<std::uint32_t> device(4 * kW * kH, c.ground);
    const PixelView view{device.data(), 2 * kW, 2 * kH, 2 * kW, 2};
    text->Draw(view, Rect{0, 0, kW, kH}, words, rect, drawing);

    const auto inked = [&](const std::vector<std::uint32_t>& pixels, int width) {
      std::vector<std::uint32_t> ink(pixels.size(), 0);
      for (std::size_t i = 0; i < pixels.size(); ++i) ink[i] = pixels[i] == c.ground ? 0 : kRed;
      return FindInk(ink, width);
    };
    const Ink small = inked(logical, kW);
    const Ink large = inked(device, 2 * kW);
    ASSERT_GT(small.count, 50) << c.name;
    EXPECT_NEAR(large.box.left, 2 * small.box.left, 3) << c.name;
    EXPECT_NEAR(large.box.right, 2 * small.box.right, 3) << c.name;
    EXPECT_NEAR(large.box.top, 2 * small.box.top, 3) << c.name;
    EXPECT_NEAR(large.box.bottom, 2 * small.box.bottom, 3) << c.name;
    int split = 0;
    for (int y = 0; y < 2 * kH; y += 2) {
      for (int x = 0; x < 2 * kW; x += 2) {
        const std::uint32_t* row = view.Row(y) + x;
        const std::uint32_t* next = view.Row(y + 1) + x;
        split += row[0] != row[1] || row[0] != next[0] || row[0] != next[1];
      }
    }
    EXPECT_GT(split, 40) << c.name;
    if (c.keyed) {
      for (const std::uint32_t p : device) ASSERT_TRUE(p == kKey || p == kRed) << std::hex << p;
    }
  }

  // The clip is logical too.
  std::vector<std::uint32_t> device(4 * kW * kH, 0);
  TextDrawing drawing;
  drawing.font = font.get();
  drawing.color = Rgb(255, 0, 0);
  text->Draw(PixelView{device.data(), 2 * kW, 2 * kH, 2 * kW, 2}, Rect{0, 0, 30, kH}, words, rect,
             drawing);
  const Ink clipped = FindInk(device, 2 * kW);
  EXPECT_GT(clipped.count, 0);
  EXPECT_LE(clipped.box.right, 60);
  // Measuring afterwards is in logical pixels as before.
  drawing.font = latin.get();
  text->Draw(PixelView{device.data(), 2 * kW, 2 * kH, 2 * kW, 2}, Rect{0, 0, kW, kH}, version, rect,
             drawing);
  EXPECT_EQ(text->Measure(latin.get(), version), measured);
}

TEST(TextRenderer, OpaqueBackgroundAndUnderline) {
  auto text = RendererUnderTest();
  constexpr int kW = 100;
  constexpr int kH = 30;
  std::vector<std::uint32_t> pixels(kW * kH, 0);
  const PixelView view{pixels.data(), kW, kH, kW};
  TextDrawing drawing;
  drawing.color = Rgb(255, 255, 255);
  drawing.background = Rgb(0, 0, 255);
  drawing.opaqueBackground = true;
  text->Draw(view, Rect{0, 0, kW, kH}, L"ab", Rect{0, 0, kW, kH}, drawing);
  EXPECT_EQ(pixels[1 * kW + 1], 0xFF0000FFu);  // Blue box behind the text.
  EXPECT_EQ(pixels[1 * kW + 90], 0u);          // Only behind the text.

  const auto plain = text->CreateFont(FontRequest{L"宋体", 16, 0, false});
  const auto underlined = text->CreateFont(FontRequest{L"宋体", 16, 0, true});
  std::vector<std::uint32_t> a(kW * kH, 0);
  std::vector<std::uint32_t> b(kW * kH, 0);
  TextDrawing ink;
  ink.color = Rgb(255, 0, 0);
  ink.font = underlined.get();
  text->Draw(PixelView{b.data(), kW, kH, kW}, Rect{0, 0, kW, kH}, L"mmmm", Rect{0, 0, kW, kH}, ink);
  const Ink withLine = FindInk(b, kW);
  ink.font = plain.get();
  text->Draw(PixelView{a.data(), kW, kH, kW}, Rect{0, 0, kW, kH}, L"mmmm", Rect{0, 0, kW, kH}, ink);
  EXPECT_GT(withLine.box.bottom, FindInk(a, kW).box.bottom);
}

}  // namespace
}  // namespace platform
