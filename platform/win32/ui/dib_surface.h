// A 32-bit top-down DIB section selected into a memory device context:
// the source of UpdateLayeredWindow and of the BitBlt that presents a
// window's back buffer.
#pragma once

#include <windows.h>

#include "platform/windows/names_fence.h"

#include <cstdint>

#include "platform/types.h"

namespace platform::win32 {

class DibSurface {
 public:
  DibSurface() = default;
  ~DibSurface();
  DibSurface(const DibSurface&) = delete;
  DibSurface& operator=(const DibSurface&) = delete;

  // Makes the surface `size` pixels large, keeping it when it already is.
  // False when the system refused the bitmap.
  bool Resize(Size size);
  // Copies `area` of `source` (clipped to both) into the surface.
  void CopyFrom(const PixelView& source, const Rect& area);

  HDC Dc() const { return dc_; }
  Size GetSize() const { return size_; }

 private:
  void Release();

  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  std::uint32_t* bits_ = nullptr;
  Size size_;
};

}  // namespace platform::win32
