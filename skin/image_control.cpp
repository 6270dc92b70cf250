/*
 * Paints the control's picture into m_rcBounds by the first copy that applies. With m_bBlend set,
 * Paint tries the nine-grid even when m_bStretch is false, then copies the whole picture. Without
 * it, the nine-grid needs m_bStretch, and the fallback is unscaled.
 */
#include "skin/image_control.h"

#include "skin/nine_grid.h"

namespace skin {

// Bounds with top 10 and height 50 put a picture 20 high at 10 + 15 = 25. A picture taller than
// the bounds starts at their top and runs past the bottom.
platform::Rect UnstretchedPlace(const platform::Rect& bounds, int width, int height) {
  int top = bounds.top;
  if (bounds.Height() > height) top += (bounds.Height() - height) / 2;
  return platform::Rect{bounds.left, top, bounds.left + width, top + height};
}

CKXImage::CKXImage() { m_strTypeName = L"CKXImage"; }

int CKXImage::GetImageWidth() const { return m_image.GetWidth(); }

int CKXImage::GetImageHeight() const { return m_image.GetHeight(); }

void CKXImage::Paint(Canvas& dc) {
  if (!m_bVisible || m_image.IsNull()) return;
  const int w = m_image.GetWidth();
  const int h = m_image.GetHeight();
  const platform::Rect whole{0, 0, w, h};
  if (m_bBlend) {
    const CopyMode mode{m_bAlpha ? CopyMode::AlphaBlend : CopyMode::Transparent, 255};
    if (DrawNineGrid(m_image, dc, m_rcMargins, m_rcBounds, mode)) return;
    const platform::Rect dest = m_bStretch ? m_rcBounds : UnstretchedPlace(m_rcBounds, w, h);
    CopyImage(m_image, dc, dest, whole, mode);
    return;
  }
  if (m_bStretch &&
      DrawNineGrid(m_image, dc, m_rcMargins, m_rcBounds, CopyMode{CopyMode::Stretch})) {
    return;
  }
  // The unscaled copy goes to the control's own top-left corner.
  m_image.BitBlt(dc, w, h, platform::Point{m_rcBounds.left, m_rcBounds.top});
}

}  // namespace skin
