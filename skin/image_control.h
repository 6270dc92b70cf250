// The picture control: paints one picture into its rectangle, transparently
// (alpha blend or colour key) or as an opaque copy, stretched whole or by
// the nine-grid rule.
#pragma once

#include "skin/base_control.h"
#include "skin/image.h"

namespace skin {

class CKXImage : public CKXBaseControl {
 public:
  CKXImage();

  void Paint(Canvas& dc) override;

  virtual int GetImageWidth() const;
  virtual int GetImageHeight() const;

  bool m_bAlpha = false;  // The picture came from a PNG resource: blend it.
  CImage m_image;
  bool m_bBlend = true;  // Transparent drawing; false copies opaquely.
  platform::Rect m_rcMargins;
  bool m_bStretch = true;
};

// Where a picture that is not stretched goes: its own size at the
// rectangle's left, at its top, or centred vertically when the rectangle is
// taller than the picture.
platform::Rect UnstretchedPlace(const platform::Rect& bounds, int width, int height);

}  // namespace skin
