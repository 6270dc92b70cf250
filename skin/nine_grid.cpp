/*
 * Cuts a picture and its destination into matching pieces and copies them one by one. The two
 * split tests decide per axis whether the margins leave a middle to stretch, NineGridPieces turns
 * the answer into rectangle pairs, and DrawNineGrid sends each pair through CopyImage. An empty
 * list means the rule does not apply, and the caller must draw the picture itself.
 */
#include "skin/nine_grid.h"

namespace skin {
namespace {

using platform::Rect;

// A rectangle from x, y, width, height.
constexpr Rect Xywh(int x, int y, int w, int h) { return Rect{x, y, x + w, y + h}; }

}  // namespace

bool HorizontalSplitValid(int imageWidth, const Rect& margins, const Rect& dest) {
  // The sum is taken in 64 bits so that two large margins cannot overflow. The strict comparisons
  // leave at least one middle pixel in both picture and destination: margins 10 + 10 need a width
  // of 21 or more in each.
  const std::int64_t lr = std::int64_t{margins.left} + margins.right;
  return 0 < lr && lr < imageWidth && lr < dest.Width();
}

bool VerticalSplitValid(int imageHeight, const Rect& margins, const Rect& dest) {
  const std::int64_t tb = std::int64_t{margins.top} + margins.bottom;
  return 0 < tb && tb < imageHeight && tb < dest.Height();
}

bool NineGridApplies(const CImage& image, const Rect& margins, const Rect& dest) {
  return HorizontalSplitValid(image.GetWidth(), margins, dest) ||
         VerticalSplitValid(image.GetHeight(), margins, dest);
}

std::vector<GridPiece> NineGridPieces(int w, int h, const Rect& m, const Rect& d) {
  const bool horizontal = HorizontalSplitValid(w, m, d);
  const bool vertical = VerticalSplitValid(h, m, d);
  const int x0 = d.left, y0 = d.top, x1 = d.right, y1 = d.bottom;
  const int dw = d.Width(), dh = d.Height();
  const int l = m.left, t = m.top, r = m.right, b = m.bottom;
  if (horizontal && vertical) {
    // For a picture 30 wide, side margins of 10 and a destination 100 wide at x 0, the columns
    // start at 0, 10 and 90. The outer ones keep their 10 pixels, while the middle 10 stretch to
    // 80.
    return {
        {Xywh(x0, y0, l, t), Xywh(0, 0, l, t)},
        {Xywh(x0 + l, y0, dw - l - r, t), Xywh(l, 0, w - l - r, t)},
        {Xywh(x1 - r, y0, r, t), Xywh(w - r, 0, r, t)},
        {Xywh(x0, y0 + t, l, dh - t - b), Xywh(0, t, l, h - t - b)},
        {Xywh(x0 + l, y0 + t, dw - l - r, dh - t - b), Xywh(l, t, w - l - r, h - t - b)},
        {Xywh(x1 - r, y0 + t, r, dh - t - b), Xywh(w - r, t, r, h - t - b)},
        {Xywh(x0, y1 - b, l, b), Xywh(0, h - b, l, b)},
        {Xywh(x0 + l, y1 - b, dw - l - r, b), Xywh(l, h - b, w - l - r, b)},
        {Xywh(x1 - r, y1 - b, r, b), Xywh(w - r, h - b, r, b)},
    };
  }
  // Only the columns are split here, so each piece takes the picture's full height and is scaled
  // to the destination's.
  if (horizontal) {
    return {
        {Xywh(x0, y0, l, dh), Xywh(0, 0, l, h)},
        {Xywh(x0 + l, y0, dw - l - r, dh), Xywh(l, 0, w - l - r, h)},
        {Xywh(x1 - r, y0, r, dh), Xywh(w - r, 0, r, h)},
    };
  }
  if (vertical) {
    return {
        {Xywh(x0, y0, dw, t), Xywh(0, 0, w, t)},
        {Xywh(x0, y0 + t, dw, dh - t - b), Xywh(0, t, w, h - t - b)},
        {Xywh(x0, y1 - b, dw, b), Xywh(0, h - b, w, b)},
    };
  }
  return {};
}

bool CopyImage(const CImage& image, Canvas& dc, const Rect& dest, const Rect& src, CopyMode mode) {
  switch (mode.kind) {
    case CopyMode::AlphaBlend:
      return image.AlphaBlend(dc, dest.left, dest.top, dest.Width(), dest.Height(), src.left,
                              src.top, src.Width(), src.Height(), mode.constantAlpha);
    case CopyMode::Transparent:
      return image.TransparentBlt(dc, dest, src);
    case CopyMode::Stretch:
      return image.StretchBlt(dc, dest, src);
  }
  return false;
}

bool DrawNineGrid(const CImage& image, Canvas& dc, const Rect& margins, const Rect& dest,
                  CopyMode mode) {
  const auto pieces = NineGridPieces(image.GetWidth(), image.GetHeight(), margins, dest);
  if (pieces.empty()) return false;
  // The result of each copy is ignored, so true tells the caller that the grid applied, not that
  // each piece was drawn.
  for (const GridPiece& piece : pieces) CopyImage(image, dc, piece.dest, piece.src, mode);
  return true;
}

}  // namespace skin
