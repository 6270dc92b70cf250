// Source over destination for premultiplied BGRA pixels: the one-pixel
// forms the copy modes inline, and whole rows in the widest vector form the
// processor runs. Every form rounds c * f / 255 to nearest, so all of them
// give the same pixels.
#pragma once

#include <cstdint>
#include <span>

namespace skin::blend {

// c * f / 255 rounded, for the two 8-bit lanes held in bits 0-7 and 16-23.
inline std::uint32_t MulLanes(std::uint32_t lanes, std::uint32_t f) {
  const std::uint32_t t = lanes * f + 0x00800080u;
  return ((t + ((t >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

// All four channels of a pixel scaled by f / 255.
inline std::uint32_t ScalePixel(std::uint32_t p, std::uint32_t f) {
  return MulLanes(p & 0x00FF00FFu, f) | (MulLanes((p >> 8) & 0x00FF00FFu, f) << 8);
}

// Premultiplied source over destination. Branch-free: an opaque source
// scales the destination by 0 and a clear one by 255, so both come out
// exact.
inline std::uint32_t Over(std::uint32_t d, std::uint32_t s) {
  return s + ScalePixel(d, 255 - (s >> 24));
}

// The ways a row can be blended, narrowest first.
enum class RowForm { Portable, Sse2, Avx2 };

// The forms this processor runs, narrowest first; the last is the fastest.
std::span<const RowForm> AvailableRowForms();

// d[i] = Over(d[i], s[i] | forceOpaque) for n premultiplied source pixels
// (no channel above its alpha) in the given form, which must be one of
// AvailableRowForms(). `forceOpaque` is 0xFF000000 for a picture without an
// alpha channel, else 0.
void OverRow(RowForm form, std::uint32_t* d, const std::uint32_t* s, int n,
             std::uint32_t forceOpaque);

// The same in the fastest form.
void OverRow(std::uint32_t* d, const std::uint32_t* s, int n, std::uint32_t forceOpaque);

}  // namespace skin::blend
