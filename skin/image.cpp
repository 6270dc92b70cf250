#include "skin/image.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <vector>

namespace skin {
namespace {

constexpr int kMaxSide = 32767;
// No picture or surface of the launcher comes near this (an 8K screen is
// 33 million pixels); it keeps a forged header from asking for gigabytes.
constexpr std::int64_t kMaxPixels = std::int64_t{1} << 26;
// Deflate never expands data by more than this factor.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

}  // namespace

platform::PixelView CImage::Pixels() const {
  if (!m_bitmap) return {};
  return platform::PixelView{m_bitmap->pixels.data(), m_bitmap->width, m_bitmap->height,
                             m_bitmap->width};
}

bool CImage::Create(int width, int height, int bitsPerPixel, bool hasAlpha, std::uint32_t fill) {
  m_bitmap.reset();
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return false;
  if (std::int64_t{width} * height > kMaxPixels) return false;
  auto bitmap = std::make_shared<Bitmap>();
  bitmap->width = width;
  bitmap->height = height;
  bitmap->bitsPerPixel = bitsPerPixel;
  bitmap->hasAlpha = hasAlpha;
  bitmap->pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill);
  m_bitmap = std::move(bitmap);
  return true;
}

namespace {

struct PngSource {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (length > source->size - source->at) png_error(png, "truncated");
  std::memcpy(out, source->data + source->at, length);
  source->at += length;
}

// Errors end the decoding quietly: the caller only learns that it failed.
[[noreturn]] void StopOnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void IgnoreWarning(png_structp, png_const_charp) {}

struct DecodedPng {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool alpha = false;
  bool palette = false;
  std::vector<std::uint32_t> pixels;
  std::vector<png_bytep> rows;
};

// Decodes with the classic interface and only lossless transforms, so the
// colours come out exactly as stored (no gamma handling). Every object with
// a destructor lives outside this function, as error recovery jumps back.
bool DecodePng(std::span<const std::uint8_t> bytes, DecodedPng& out) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, StopOnError, IgnoreWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  PngSource source{bytes.data(), bytes.size(), 0};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &source, ReadFromMemory);
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_read_info(png, info);
  const png_byte colorType = png_get_color_type(png, info);
  out.palette = colorType == PNG_COLOR_TYPE_PALETTE;
  out.alpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  if (out.width < 1 || out.height < 1 || png_get_rowbytes(png, info) != out.width * 4) {
    png_error(png, "unexpected layout");
  }
  // The header alone must not decide how much memory is taken: a picture
  // larger than its compressed bytes could possibly hold is refused.
  // One bit per pixel and a filter byte per row is the least any PNG holds.
  const std::uint64_t rawBytes =
      std::uint64_t{out.height} * ((std::uint64_t{out.width} + 7) / 8 + 1);
  if (std::int64_t{out.width} * out.height > kMaxPixels ||
      rawBytes > std::uint64_t{bytes.size()} * kMaxDeflateRatio) {
    png_error(png, "picture too large for its data");
  }
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  out.rows.resize(out.height);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    out.rows[y] = reinterpret_cast<png_bytep>(out.pixels.data() + std::size_t{y} * out.width);
  }
  png_read_image(png, out.rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

bool CImage::LoadPng(std::span<const std::uint8_t> bytes) {
  m_bitmap.reset();
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return false;
  DecodedPng decoded;
  if (!DecodePng(bytes, decoded)) return false;
  // An alpha channel (or a transparent palette entry) gives 32 bits, a
  // palette 8, anything else 24; every depth is held as BGRA.
  auto bitmap = std::make_shared<Bitmap>();
  bitmap->width = static_cast<int>(decoded.width);
  bitmap->height = static_cast<int>(decoded.height);
  bitmap->hasAlpha = decoded.alpha;
  bitmap->bitsPerPixel = decoded.alpha ? 32 : (decoded.palette ? 8 : 24);
  bitmap->pixels = std::move(decoded.pixels);
  m_bitmap = std::move(bitmap);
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
