// The copy modes. Each maps destination pixels to source pixels by nearest
// pixel (the centre of a destination pixel picks the source pixel under it),
// with a column table computed once per copy so the inner loops only index
// and combine. On a canvas of scale s the destination is s times the logical
// rectangle in device pixels and the mapping runs straight from picture to
// device pixels: an unscaled copy becomes an exact s-fold enlargement, every
// device pixel one of the picture's own.
#include <algorithm>
#include <cstring>
#include <vector>

#include "skin/blend.h"
#include "skin/image.h"

namespace skin {
namespace {

using platform::PixelView;
using platform::Rect;

// d[i] = op(d[i], s[col[i]]) for n pixels, four at a time.
template <class Op>
inline void GatherRow(const Op& op, std::uint32_t* __restrict d, const std::uint32_t* __restrict s,
                      const std::int32_t* __restrict col, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const std::uint32_t s0 = s[col[i]];
    const std::uint32_t s1 = s[col[i + 1]];
    const std::uint32_t s2 = s[col[i + 2]];
    const std::uint32_t s3 = s[col[i + 3]];
    op.Pixel(d[i], s0);
    op.Pixel(d[i + 1], s1);
    op.Pixel(d[i + 2], s2);
    op.Pixel(d[i + 3], s3);
  }
  for (; i < n; ++i) op.Pixel(d[i], s[col[i]]);
}

struct CopyOp {
  // The result depends on the source alone.
  static constexpr bool kRepeatable = true;
  void Row(std::uint32_t* d, const std::uint32_t* s, int n) const {
    std::memcpy(d, s, static_cast<std::size_t>(n) * sizeof *d);
  }
  void Pixel(std::uint32_t& d, std::uint32_t s) const { d = s; }
};

struct KeyOp {
  static constexpr bool kRepeatable = false;
  void Row(std::uint32_t* d, const std::uint32_t* s, int n) const {
    for (int i = 0; i < n; ++i) Pixel(d[i], s[i]);
  }
  void Pixel(std::uint32_t& d, std::uint32_t s) const {
    if ((s & 0x00FFFFFFu) != kColorKey) d = s;
  }
};

// Per-pixel alpha (when the picture has it) times the constant alpha.
struct BlendOp {
  static constexpr bool kRepeatable = false;
  std::uint32_t constant = 255;
  std::uint32_t forceOpaque = 0;  // 0xFF000000 when the picture has no alpha channel.

  void Row(std::uint32_t* __restrict d, const std::uint32_t* __restrict s, int n) const {
    if (constant == 255) {
      blend::OverRow(d, s, n, forceOpaque);
      return;
    }
    for (int i = 0; i < n; ++i) {
      d[i] = blend::Over(d[i], blend::ScalePixel(s[i] | forceOpaque, constant));
    }
  }
  void Pixel(std::uint32_t& d, std::uint32_t s) const {
    s |= forceOpaque;
    if (constant != 255) s = blend::ScalePixel(s, constant);
    d = blend::Over(d, s);
  }
};

// Steps through the nearest source index of consecutive destination
// pixels, (2 * i + 1) * sourceLength / (2 * destLength) for i = first,
// first + 1, ..., without a division per step.
class NearestStepper {
 public:
  NearestStepper(std::int64_t first, std::int64_t sourceLength, std::int64_t destLength)
      : m_denominator(2 * destLength),
        m_stepWhole((2 * sourceLength) / m_denominator),
        m_stepRest((2 * sourceLength) % m_denominator) {
    const std::int64_t numerator = (2 * first + 1) * sourceLength;
    m_index = numerator / m_denominator;
    m_rest = numerator % m_denominator;
  }
  std::int32_t Index() const { return static_cast<std::int32_t>(m_index); }
  void Next() {
    m_index += m_stepWhole;
    m_rest += m_stepRest;
    if (m_rest >= m_denominator) {
      ++m_index;
      m_rest -= m_denominator;
    }
  }

 private:
  std::int64_t m_denominator;
  std::int64_t m_stepWhole;
  std::int64_t m_stepRest;
  std::int64_t m_index = 0;
  std::int64_t m_rest = 0;
};

// Maps the visible part of `dest` onto `src` of `image` and runs `op` on
// every pixel pair. False for empty rectangles or a source outside the
// picture.
Rect Scaled(const Rect& r, int s) { return Rect{r.left * s, r.top * s, r.right * s, r.bottom * s}; }

template <class Op>
bool ScaledCopy(const PixelView& image, const Rect& src, Canvas& dc, const Rect& logicalDest,
                const Op& op) {
  if (image.pixels == nullptr || logicalDest.IsEmpty() || src.IsEmpty()) return false;
  if (src.left < 0 || src.top < 0 || src.right > image.width || src.bottom > image.height) {
    return false;
  }
  const Rect logicalVisible = Intersect(logicalDest, dc.Clip());
  if (logicalVisible.IsEmpty()) return true;
  const int scale = dc.Target().scale;
  const Rect dest = Scaled(logicalDest, scale);
  const Rect visible = Scaled(logicalVisible, scale);
  const int n = visible.Width();
  const PixelView& target = dc.Target();
  const bool sameWidth = src.Width() == dest.Width();
  std::vector<std::int32_t> columns;
  if (!sameWidth) {
    columns.resize(static_cast<std::size_t>(n));
    NearestStepper column(visible.left - dest.left, src.Width(), dest.Width());
    for (int i = 0; i < n; ++i, column.Next()) {
      columns[static_cast<std::size_t>(i)] = src.left + column.Index();
    }
  }
  const std::int32_t* const col = columns.data();
  const std::uint32_t* previousSource = nullptr;
  const std::uint32_t* previousDest = nullptr;
  NearestStepper row(visible.top - dest.top, src.Height(), dest.Height());
  for (int y = visible.top; y < visible.bottom; ++y, row.Next()) {
    const std::uint32_t* const s = image.Row(src.top + row.Index());
    std::uint32_t* const d = target.Row(y) + visible.left;
    // A plain copy of a source row already drawn repeats that row.
    if (Op::kRepeatable && s == previousSource) {
      std::memcpy(d, previousDest, static_cast<std::size_t>(n) * sizeof *d);
      continue;
    }
    previousSource = s;
    previousDest = d;
    if (sameWidth) {
      op.Row(d, s + src.left + (visible.left - dest.left), n);
      continue;
    }
    GatherRow(op, d, s, col, n);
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
