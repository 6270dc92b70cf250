// Skin pictures: an in-memory bitmap decoded from PNG, stored as 32-bit BGRA
// pixels (premultiplied once loaded), and the four ways a control copies it
// onto a canvas.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/types.h"
#include "skin/canvas.h"

namespace skin {

// The skin's colour for transparent areas.
inline constexpr platform::ColorRef kColorKey = platform::Rgb(255, 128, 255);

class CImage {
 public:
  // An image is present once a bitmap is loaded or created. Copies share the
  // bitmap; it lives as long as the last image that refers to it.
  bool IsNull() const { return !m_bitmap; }
  int GetWidth() const { return m_bitmap ? m_bitmap->width : 0; }
  int GetHeight() const { return m_bitmap ? m_bitmap->height : 0; }
  // 32 for a picture with an alpha channel, 24 for one without, 8 for a
  // palette picture without transparency; 0 when empty.
  int GetBPP() const { return m_bitmap ? m_bitmap->bitsPerPixel : 0; }
  bool HasAlpha() const { return m_bitmap && m_bitmap->hasAlpha; }
  // The pixels: every depth is kept as 32-bit BGRA, alpha 255 without an
  // alpha channel. Empty view when the image is empty.
  platform::PixelView Pixels() const;

  // Makes a new bitmap of the given size, every pixel `fill`. False (and
  // empty) for sizes outside 1 to 32767.
  bool Create(int width, int height, int bitsPerPixel, bool hasAlpha, std::uint32_t fill = 0);
  // Decodes a PNG file held in memory. False, leaving the image empty, when
  // it is not a readable PNG.
  bool LoadPng(std::span<const std::uint8_t> bytes);
  // Decodes an uncompressed 24- or 32-bit Windows bitmap file held in
  // memory (no alpha channel). False, leaving the image empty, otherwise.
  bool LoadBmp(std::span<const std::uint8_t> bytes);
  void Destroy() { m_bitmap.reset(); }

  // Scaled blend: source over destination with the constant alpha, using the
  // picture's own (premultiplied) alpha when it has an alpha channel.
  bool AlphaBlend(Canvas& dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc,
                  int ySrc, int srcWidth, int srcHeight, std::uint8_t constantAlpha) const;
  // Scaled copy that leaves the destination unchanged where the source is
  // exactly the colour key.
  bool TransparentBlt(Canvas& dc, const platform::Rect& dest, const platform::Rect& src) const;
  // Scaled opaque copy.
  bool StretchBlt(Canvas& dc, const platform::Rect& dest, const platform::Rect& src) const;
  // Unscaled opaque copy of the top-left width x height pixels to `dest`
  // (the canvas origin by default).
  bool BitBlt(Canvas& dc, int width, int height, platform::Point dest = {}) const;

 private:
  struct Bitmap {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    bool hasAlpha = false;
    std::vector<std::uint32_t> pixels;
  };
  std::shared_ptr<Bitmap> m_bitmap;
};

// Prepares a 32-bit image for blending: alpha set to 0 inside `clear`, then
// every colour channel c replaced by c * a / 255 (truncating). False, with no
// change, for any other depth.
bool PremultiplyAlpha(CImage& image, const platform::Rect& clear);

// Loads the "PNG" resource `id` into `image` and premultiplies it. True when
// the PNG resource was found (even if it failed to decode: the image then
// stays empty). Without one, a "BITMAP" resource of that id is loaded
// instead and the result is false, as it is when there is neither.
bool LoadPngResource(CImage& image, int id);

}  // namespace skin
