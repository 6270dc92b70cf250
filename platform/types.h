// Basic value types shared by the launcher logic and the platform backends.
#pragma once

#include <cstdint>

namespace platform {

// A window handle: 0 means "no window". Values are handed out by the window
// system and never reused within one process.
using WindowHandle = std::uintptr_t;
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

// Colour value 0x00BBGGRR.
using ColorRef = std::uint32_t;

constexpr ColorRef Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<ColorRef>(r) | (static_cast<ColorRef>(g) << 8) |
         (static_cast<ColorRef>(b) << 16);
}

// Rectangle in pixels; right and bottom are exclusive.
struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;

  constexpr std::int32_t Width() const { return right - left; }
  constexpr std::int32_t Height() const { return bottom - top; }
  constexpr bool Contains(std::int32_t x, std::int32_t y) const {
    return x >= left && x < right && y >= top && y < bottom;
  }
  constexpr bool IsEmpty() const { return right <= left || bottom <= top; }
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend constexpr bool operator==(const Point&, const Point&) = default;
};

struct Size {
  std::int32_t cx = 0;
  std::int32_t cy = 0;
  friend constexpr bool operator==(const Size&, const Size&) = default;
};

// A queued window message.
struct Message {
  WindowHandle window = 0;
  std::uint32_t message = 0;
  WParam wParam = 0;
  LParam lParam = 0;
};

// Builds a point from a message's position word: both halves zero-extended.
constexpr Point PointFromLParam(LParam lParam) {
  const auto word = static_cast<std::uint32_t>(lParam);
  return Point{static_cast<std::int32_t>(word & 0xFFFFu),
               static_cast<std::int32_t>((word >> 16) & 0xFFFFu)};
}

constexpr LParam MakeLParam(std::int32_t lo, std::int32_t hi) {
  return static_cast<LParam>((static_cast<std::uint32_t>(lo) & 0xFFFFu) |
                             ((static_cast<std::uint32_t>(hi) & 0xFFFFu) << 16));
}

// A 32-bit premultiplied BGRA pixel view (B in the lowest byte of each
// pixel, then G, R, A), the layout both the skin code and cairo use on
// little-endian machines. Width, height and stride count the buffer's own
// pixels. A window's back buffer on a high-density screen holds `scale`
// device pixels per logical pixel in each direction; whoever draws into it
// still places things in logical pixels.
struct PixelView {
  std::uint32_t* pixels = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t stride = 0;
  std::int32_t scale = 1;

  std::uint32_t* Row(std::int32_t y) const { return pixels + static_cast<std::intptr_t>(y) * stride; }
};

}  // namespace platform
