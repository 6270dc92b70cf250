/*
 * Keeps a 32-bit bitmap that GDI draws from through dc_ and that CopyFrom fills directly through
 * bits_. Resize must succeed before there is anything to copy into or present; a new size throws
 * the old pixels away, and a failed one leaves the surface empty.
 */
#include "platform/win32/ui/dib_surface.h"

#include <algorithm>

namespace platform::win32 {

DibSurface::~DibSurface() { Release(); }

void DibSurface::Release() {
  if (dc_ != nullptr) {
    // A bitmap cannot be deleted while it is selected into a device context, so the context's
    // first bitmap goes back before DeleteObject runs.
    SelectObject(dc_, previous_);
    DeleteDC(dc_);
  }
  if (bitmap_ != nullptr) DeleteObject(bitmap_);
  dc_ = nullptr;
  bitmap_ = nullptr;
  previous_ = nullptr;
  bits_ = nullptr;
  size_ = Size{};
}

bool DibSurface::Resize(Size size) {
  if (size == size_ && dc_ != nullptr) return true;
  Release();
  if (size.cx <= 0 || size.cy <= 0) return false;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = size.cx;
  info.bmiHeader.biHeight = -size.cy;  // Top-down, like the model's buffers.
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  dc_ = CreateCompatibleDC(nullptr);
  if (bitmap_ == nullptr || dc_ == nullptr || bits == nullptr) {
    Release();
    return false;
  }
  previous_ = SelectObject(dc_, bitmap_);
  bits_ = static_cast<std::uint32_t*>(bits);
  size_ = size;
  return true;
}

void DibSurface::CopyFrom(const PixelView& source, const Rect& area) {
  if (bits_ == nullptr || source.pixels == nullptr) return;
  const std::int32_t left = std::max(area.left, 0);
  const std::int32_t top = std::max(area.top, 0);
  // Right and bottom are exclusive: an area from -5 to 50 on a 40-wide surface and a 60-wide
  // source copies columns 0 to 39.
  const std::int32_t right = std::min({area.right, size_.cx, source.width});
  const std::int32_t bottom = std::min({area.bottom, size_.cy, source.height});
  if (right <= left || bottom <= top) return;
  // GDI draws through the bitmap behind our back; finish that first.
  GdiFlush();
  for (std::int32_t y = top; y < bottom; ++y) {
    std::copy(source.Row(y) + left, source.Row(y) + right,
              bits_ + static_cast<std::ptrdiff_t>(y) * size_.cx + left);
  }
}

}  // namespace platform::win32
