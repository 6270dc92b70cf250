#include "skin/image.h"

#include <png.h>

#include <cstdint>
#include <cstring>

namespace skin {
namespace {

constexpr int kMaxSide = 32767;

}  // namespace

platform::PixelView CImage::Pixels() const {
  if (!m_bitmap) return {};
  return platform::PixelView{m_bitmap->pixels.data(), m_bitmap->width, m_bitmap->height,
                             m_bitmap->width};
}

bool CImage::Create(int width, int height, int bitsPerPixel, bool hasAlpha, std::uint32_t fill) {
  m_bitmap.reset();
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return false;
  auto bitmap = std::make_shared<Bitmap>();
  bitmap->width = width;
  bitmap->height = height;
  bitmap->bitsPerPixel = bitsPerPixel;
  bitmap->hasAlpha = hasAlpha;
  bitmap->pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill);
  m_bitmap = std::move(bitmap);
  return true;
}

bool CImage::LoadPng(std::span<const std::uint8_t> bytes) {
  m_bitmap.reset();
  if (bytes.empty()) return false;
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
    png_image_free(&png);
    return false;
  }
  if (png.width < 1 || png.height < 1 || png.width > kMaxSide || png.height > kMaxSide) {
    png_image_free(&png);
    return false;
  }
  // The source's own format decides the depth: an alpha channel (or a
  // transparent palette entry) gives 32 bits, a palette 8, anything else 24.
  const bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  const bool palette = (png.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
  const int depth = alpha ? 32 : (palette ? 8 : 24);
  // Every picture is read as BGRA; one without alpha comes out opaque.
  png.format = PNG_FORMAT_BGRA;
  CImage decoded;
  if (!decoded.Create(static_cast<int>(png.width), static_cast<int>(png.height), depth, alpha)) {
    png_image_free(&png);
    return false;
  }
  if (!png_image_finish_read(&png, nullptr, decoded.m_bitmap->pixels.data(),
                             static_cast<png_int_32>(png.width * 4), nullptr)) {
    png_image_free(&png);
    return false;
  }
  png_image_free(&png);
  m_bitmap = std::move(decoded.m_bitmap);
  return true;
}

namespace {

std::uint32_t ReadLe(std::span<const std::uint8_t> bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

}  // namespace

bool CImage::LoadBmp(std::span<const std::uint8_t> bytes) {
  m_bitmap.reset();
  constexpr std::size_t kHeaders = 14 + 40;
  if (bytes.size() < kHeaders || bytes[0] != 'B' || bytes[1] != 'M') return false;
  const std::uint32_t offset = ReadLe(bytes, 10, 4);
  const std::uint32_t infoSize = ReadLe(bytes, 14, 4);
  const auto width = static_cast<std::int32_t>(ReadLe(bytes, 18, 4));
  const auto rawHeight = static_cast<std::int32_t>(ReadLe(bytes, 22, 4));
  const std::uint32_t bitsPerPixel = ReadLe(bytes, 28, 2);
  const std::uint32_t compression = ReadLe(bytes, 30, 4);
  if (infoSize < 40 || compression != 0 || (bitsPerPixel != 24 && bitsPerPixel != 32)) return false;
  if (rawHeight == INT32_MIN) return false;
  const bool topDown = rawHeight < 0;
  const std::int32_t height = topDown ? -rawHeight : rawHeight;
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return false;
  const std::size_t bytesPerPixel = bitsPerPixel / 8;
  const std::size_t stride = (static_cast<std::size_t>(width) * bitsPerPixel + 31) / 32 * 4;
  if (offset > bytes.size() ||
      (bytes.size() - offset) / stride < static_cast<std::size_t>(height)) {
    return false;
  }
  CImage decoded;
  if (!decoded.Create(width, height, static_cast<int>(bitsPerPixel), false)) return false;
  const platform::PixelView view = decoded.Pixels();
  for (std::int32_t y = 0; y < height; ++y) {
    const std::size_t fileRow = static_cast<std::size_t>(topDown ? y : height - 1 - y);
    const std::uint8_t* in = bytes.data() + offset + fileRow * stride;
    std::uint32_t* out = view.Row(y);
    for (std::int32_t x = 0; x < width; ++x, in += bytesPerPixel) {
      out[x] = 0xFF000000u | (std::uint32_t{in[2]} << 16) | (std::uint32_t{in[1]} << 8) | in[0];
    }
  }
  m_bitmap = std::move(decoded.m_bitmap);
  return true;
}

bool PremultiplyAlpha(CImage& image, const platform::Rect& clear) {
  if (image.GetBPP() != 32) return false;
  const platform::PixelView view = image.Pixels();
  for (int y = 0; y < view.height; ++y) {
    std::uint32_t* row = view.Row(y);
    for (int x = 0; x < view.width; ++x) {
      std::uint32_t p = row[x];
      if (clear.Contains(x, y)) p &= 0x00FFFFFFu;
      const std::uint32_t a = p >> 24;
      const std::uint32_t b = (p & 0xFF) * a / 255;
      const std::uint32_t g = ((p >> 8) & 0xFF) * a / 255;
      const std::uint32_t r = ((p >> 16) & 0xFF) * a / 255;
      row[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  return true;
}

}  // namespace skin
