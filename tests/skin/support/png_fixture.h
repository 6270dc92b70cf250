// Writes small PNG pictures in memory for the tests, with libpng.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace skin_test {

// `rgba` holds width * height pixels as 0xAARRGGBB; `alpha` chooses an RGBA
// or an RGB file.
inline std::vector<std::uint8_t> EncodePng(int width, int height,
                                           const std::vector<std::uint32_t>& pixels, bool alpha) {
  std::vector<std::uint8_t> rows;
  for (std::uint32_t p : pixels) {
    rows.push_back(static_cast<std::uint8_t>(p >> 16));
    rows.push_back(static_cast<std::uint8_t>(p >> 8));
    rows.push_back(static_cast<std::uint8_t>(p));
    if (alpha) rows.push_back(static_cast<std::uint8_t>(p >> 24));
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rows.data(), 0, nullptr)) return {};
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rows.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

}  // namespace skin_test
