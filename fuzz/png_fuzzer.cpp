// Any bytes as a skin picture: decoded as a PNG resource is (and as the
// plain bitmap a resource may be instead), then drawn with every copy mode
// at places and sizes from the input, partly off the canvas. Nothing may
// read or write outside a bitmap, and a loaded picture is self-consistent.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "skin/canvas.h"
#include "skin/image.h"

namespace {

constexpr int kCanvasSide = 48;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
  }
}

std::uint32_t ReadBe(std::span<const std::uint8_t> bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

// The loader takes sides up to 32767, so a few bytes may ask for a 4 GB
// bitmap; pictures above this many pixels are skipped to stay within the
// run's memory limit.
constexpr std::uint64_t kMaxPixels = std::uint64_t{4096} * 4096;

bool DeclaresHugePicture(std::span<const std::uint8_t> bytes) {
  // PNG: the header chunk follows the 8-byte signature and its length and type.
  if (bytes.size() >= 24 && bytes[0] == 0x89 && bytes[1] == 'P') {
    return std::uint64_t{ReadBe(bytes, 16)} * ReadBe(bytes, 20) > kMaxPixels;
  }
  return false;
}

void CheckLoaded(const skin::CImage& image, bool fromPng) {
  if (image.IsNull()) {
    Check(image.GetWidth() == 0 && image.GetHeight() == 0 && image.GetBPP() == 0 &&
              image.Pixels().pixels == nullptr,
          "an empty image reports a size");
    return;
  }
  const platform::PixelView view = image.Pixels();
  Check(view.width == image.GetWidth() && view.height == image.GetHeight() && view.width > 0 &&
            view.height > 0 && view.stride >= view.width && view.pixels != nullptr,
        "the pixel view does not match the image");
  const int bpp = image.GetBPP();
  Check(bpp == 8 || bpp == 24 || bpp == 32, "an unknown depth");
  // A PNG has 32 bits exactly when it has alpha; a 32-bit plain bitmap has none.
  Check(fromPng ? image.HasAlpha() == (bpp == 32) : !image.HasAlpha() && bpp != 8,
        "alpha and depth disagree");
  // Touch every pixel, so a short bitmap shows up under the address checker.
  std::uint32_t sum = 0;
  for (int y = 0; y < view.height; ++y) {
    for (int x = 0; x < view.width; ++x) sum += view.Row(y)[x];
  }
  if (!image.HasAlpha()) {
    for (int y = 0; y < view.height; ++y) {
      for (int x = 0; x < view.width; ++x) Check(view.Row(y)[x] >> 24 == 0xFF, "not opaque");
    }
  }
  (void)sum;
}

void CheckPremultiplied(const skin::CImage& image) {
  if (image.GetBPP() != 32) return;
  const platform::PixelView view = image.Pixels();
  for (int y = 0; y < view.height; ++y) {
    for (int x = 0; x < view.width; ++x) {
      const std::uint32_t p = view.Row(y)[x];
      const std::uint32_t a = p >> 24;
      Check(((p >> 16) & 0xFF) <= a && ((p >> 8) & 0xFF) <= a && (p & 0xFF) <= a,
            "a colour channel above its alpha after premultiplying");
    }
  }
}

platform::Rect RectFrom(FuzzedDataProvider& input) {
  const int left = input.ConsumeIntegralInRange<int>(-80, 80);
  const int top = input.ConsumeIntegralInRange<int>(-80, 80);
  return {left, top, left + input.ConsumeIntegralInRange<int>(-8, 160),
          top + input.ConsumeIntegralInRange<int>(-8, 160)};
}

void Draw(const skin::CImage& image, FuzzedDataProvider& input) {
  std::vector<std::uint32_t> pixels(kCanvasSide * kCanvasSide, 0x80402010u);
  const platform::PixelView target{pixels.data(), kCanvasSide, kCanvasSide, kCanvasSide};
  skin::Canvas whole(target);
  skin::Canvas clipped(target, RectFrom(input));
  for (skin::Canvas* canvas : {&whole, &clipped}) {
    const platform::Rect dest = RectFrom(input);
    const platform::Rect src = RectFrom(input);
    image.AlphaBlend(*canvas, dest.left, dest.top, dest.Width(), dest.Height(), src.left, src.top,
                     src.Width(), src.Height(), input.ConsumeIntegral<std::uint8_t>());
    image.TransparentBlt(*canvas, RectFrom(input), RectFrom(input));
    image.StretchBlt(*canvas, RectFrom(input), RectFrom(input));
    const platform::Rect area = RectFrom(input);
    image.BitBlt(*canvas, area.Width(), area.Height(), platform::Point{area.left, area.top});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The drawing parameters come from the end, so the picture keeps its start.
  const std::size_t drawBytes = size < 64 ? size : 64;
  const std::span<const std::uint8_t> picture(data, size - drawBytes);
  FuzzedDataProvider drawing(data + picture.size(), drawBytes);
  if (DeclaresHugePicture(picture)) return -1;

  skin::CImage image;
  const bool loaded = image.LoadPng(picture);
  Check(loaded == !image.IsNull(), "LoadPng's result and the image disagree");
  CheckLoaded(image, true);
  if (loaded) {
    // As a PNG resource is loaded: premultiplied, nothing cleared.
    Check(skin::PremultiplyAlpha(image, platform::Rect{}) == (image.GetBPP() == 32),
          "PremultiplyAlpha took the wrong depths");
    CheckPremultiplied(image);
    const skin::CImage copy = image;
    Draw(copy, drawing);
  }

  skin::CImage bitmap;
  const bool bmp = bitmap.LoadBmp(picture);
  Check(bmp == !bitmap.IsNull(), "LoadBmp's result and the image disagree");
  CheckLoaded(bitmap, false);
  if (bmp) {
    Draw(bitmap, drawing);
  }
  return 0;
}
