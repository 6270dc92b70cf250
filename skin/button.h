// The image button: shows one of up to eight pictures by its mouse state,
// its checked flag and its enabled flag, stretched over its rectangle by the
// nine-grid rule, with an optional caption drawn by the label code.
//
// State table (normal, hover and pressed pictures loaded):
//   pointer moves over it (also while pressed)   -> 1 hover    picture hover
//   pointer moves while not over it              -> 0 normal   picture normal
//   press forwarded to it                        -> 2 pressed  picture pressed
//   release forwarded to it                      -> 3 released picture hover
//   STATE_REFRESH                                -> unchanged  current state's picture, else normal
#pragma once

#include <cstdint>

#include "skin/image.h"
#include "skin/label.h"

namespace skin {

inline constexpr int STATE_NORMAL = 0;
inline constexpr int STATE_HOVER = 1;
inline constexpr int STATE_PRESSED = 2;
inline constexpr int STATE_RELEASED = 3;
inline constexpr int STATE_REFRESH = 4;

class CKXButton : public CKXLabel {
 public:
  CKXButton();

  bool OnLButtonDown(std::uint32_t flags, const platform::Point& point) override;
  bool OnLButtonUp(std::uint32_t flags, const platform::Point& point) override;
  bool OnMouseMove(std::uint32_t flags, const platform::Point& point) override;
  void Paint(Canvas& dc) override;
  void SetEnabled(bool enabled, bool redraw) override;

  virtual int GetImageWidth() const;
  virtual int GetImageHeight() const;
  virtual void SetState(int state, bool redraw);

  // Loads the normal, hover and pressed pictures; the normal one decides
  // whether all of them are blended.
  void LoadStateImages(int normalId, int hoverId, int pressedId);

  int m_nState = STATE_NORMAL;
  bool m_bSkinned = true;
  bool m_bStretch = true;
  bool m_bChecked = false;
  bool m_bAlphaImages = false;
  platform::Rect m_rcMargins;
  platform::Rect m_rcTextInsets;
  CImage m_imgCurrent;
  CImage m_imgNormal;
  CImage m_imgHover;
  CImage m_imgPressed;
  CImage m_imgDisabled;
  CImage m_imgCheckedNormal;
  CImage m_imgCheckedHover;
  CImage m_imgCheckedPressed;
  CImage m_imgCheckedDisabled;

 private:
  void PaintPicture(Canvas& dc);
  void PaintCaption(Canvas& dc);
};

}  // namespace skin
