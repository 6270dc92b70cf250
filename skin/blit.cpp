// The copy modes. Each maps destination pixels to source pixels by nearest
// pixel (the centre of a destination pixel picks the source pixel under it),
// with a column table computed once per copy so the inner loops only index
// and combine.
#include <algorithm>
#include <cstring>
#include <vector>

#include "skin/image.h"

namespace skin {
namespace {

using platform::PixelView;
using platform::Rect;

// c * f / 255 rounded, for the two 8-bit lanes held in bits 0-7 and 16-23.
inline std::uint32_t MulLanes(std::uint32_t lanes, std::uint32_t f) {
  std::uint32_t t = lanes * f + 0x00800080u;
  return ((t + ((t >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

// All four channels of a pixel scaled by f / 255.
inline std::uint32_t ScalePixel(std::uint32_t p, std::uint32_t f) {
  return MulLanes(p & 0x00FF00FFu, f) | (MulLanes((p >> 8) & 0x00FF00FFu, f) << 8);
}

// Premultiplied source over destination.
inline std::uint32_t Over(std::uint32_t d, std::uint32_t s) {
  const std::uint32_t a = s >> 24;
  if (a == 255) return s;
  if (a == 0) return d;
  return s + ScalePixel(d, 255 - a);
}

struct CopyOp {
  void Row(std::uint32_t* d, const std::uint32_t* s, int n) const {
    std::memcpy(d, s, static_cast<std::size_t>(n) * sizeof *d);
  }
  void Pixel(std::uint32_t& d, std::uint32_t s) const { d = s; }
};

struct KeyOp {
  void Row(std::uint32_t* d, const std::uint32_t* s, int n) const {
    for (int i = 0; i < n; ++i) Pixel(d[i], s[i]);
  }
  void Pixel(std::uint32_t& d, std::uint32_t s) const {
    if ((s & 0x00FFFFFFu) != kColorKey) d = s;
  }
};

// Per-pixel alpha (when the picture has it) times the constant alpha.
struct BlendOp {
  std::uint32_t constant = 255;
  std::uint32_t forceOpaque = 0;  // 0xFF000000 when the picture has no alpha channel.

  void Row(std::uint32_t* d, const std::uint32_t* s, int n) const {
    for (int i = 0; i < n; ++i) Pixel(d[i], s[i]);
  }
  void Pixel(std::uint32_t& d, std::uint32_t s) const {
    s |= forceOpaque;
    if (constant != 255) s = ScalePixel(s, constant);
    d = Over(d, s);
  }
};

// Maps the visible part of `dest` onto `src` of `image` and runs `op` on
// every pixel pair. False for empty rectangles or a source outside the
// picture.
template <class Op>
bool ScaledCopy(const PixelView& image, const Rect& src, Canvas& dc, const Rect& dest,
                const Op& op) {
  if (image.pixels == nullptr || dest.IsEmpty() || src.IsEmpty()) return false;
  if (src.left < 0 || src.top < 0 || src.right > image.width || src.bottom > image.height) {
    return false;
  }
  const Rect visible = Intersect(dest, dc.Clip());
  if (visible.IsEmpty()) return true;
  const std::int64_t dw = dest.Width();
  const std::int64_t dh = dest.Height();
  const std::int64_t sw = src.Width();
  const std::int64_t sh = src.Height();
  const int n = visible.Width();
  const PixelView& target = dc.Target();
  const bool sameWidth = sw == dw;
  std::vector<std::int32_t> columns;
  if (!sameWidth) {
    columns.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      const std::int64_t dx = visible.left + i - dest.left;
      columns[static_cast<std::size_t>(i)] =
          static_cast<std::int32_t>(src.left + (2 * dx + 1) * sw / (2 * dw));
    }
  }
  const std::int32_t* col = columns.data();
  for (int y = visible.top; y < visible.bottom; ++y) {
    const std::int64_t dy = y - dest.top;
    const auto sy = static_cast<std::int32_t>(src.top + (2 * dy + 1) * sh / (2 * dh));
    const std::uint32_t* s = image.Row(sy);
    std::uint32_t* d = target.Row(y) + visible.left;
    if (sameWidth) {
      op.Row(d, s + src.left + (visible.left - dest.left), n);
      continue;
    }
    for (int i = 0; i < n; ++i) op.Pixel(d[i], s[col[i]]);
  }
  return true;
}

}  // namespace

bool CImage::AlphaBlend(Canvas& dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc,
                        int ySrc, int srcWidth, int srcHeight, std::uint8_t constantAlpha) const {
  if (constantAlpha == 0) return !IsNull();
  BlendOp op;
  op.constant = constantAlpha;
  op.forceOpaque = HasAlpha() ? 0u : 0xFF000000u;
  return ScaledCopy(Pixels(), Rect{xSrc, ySrc, xSrc + srcWidth, ySrc + srcHeight}, dc,
                    Rect{xDest, yDest, xDest + destWidth, yDest + destHeight}, op);
}

bool CImage::TransparentBlt(Canvas& dc, const Rect& dest, const Rect& src) const {
  return ScaledCopy(Pixels(), src, dc, dest, KeyOp{});
}

bool CImage::StretchBlt(Canvas& dc, const Rect& dest, const Rect& src) const {
  return ScaledCopy(Pixels(), src, dc, dest, CopyOp{});
}

bool CImage::BitBlt(Canvas& dc, int width, int height, platform::Point dest) const {
  if (IsNull()) return false;
  const Rect part{0, 0, std::min(width, GetWidth()), std::min(height, GetHeight())};
  const Rect to{dest.x, dest.y, dest.x + part.right, dest.y + part.bottom};
  return ScaledCopy(Pixels(), part, dc, to, CopyOp{});
}

}  // namespace skin
