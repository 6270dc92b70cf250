/*
 * Turns mouse events and flags into one current picture and paints it under a caption. The mouse
 * handlers feed SetState, which records the state, picks m_imgCurrent and may ask for a repaint;
 * Paint then draws that picture without looking at the state. SetEnabled and LoadStateImages also
 * choose it, so a picture assigned to another member does not show until m_imgCurrent is set
 * again.
 */
#include "skin/button.h"

#include "skin/image_control.h"
#include "skin/nine_grid.h"

namespace skin {

CKXButton::CKXButton() {
  m_strTypeName = L"CKXButton";
  m_uFormat = platform::DT_CENTER;
  m_bAutoWidth = false;
}

bool CKXButton::OnLButtonDown(std::uint32_t, const platform::Point&) {
  platform::Windows().SetCursor(m_hCursor);
  SetState(STATE_PRESSED, true);
  return false;
}

bool CKXButton::OnLButtonUp(std::uint32_t, const platform::Point&) {
  platform::Windows().SetCursor(m_hCursor);
  SetState(STATE_RELEASED, true);
  return false;
}

bool CKXButton::OnMouseMove(std::uint32_t flags, const platform::Point& point) {
  CKXLabel::OnMouseMove(flags, point);
  // HitTest fails for a hidden or disabled button, so that one goes to normal. Repeated moves in
  // the same state end at SetState's first check.
  SetState(HitTest(point) ? STATE_HOVER : STATE_NORMAL, true);
  return false;
}

int CKXButton::GetImageWidth() const {
  if (!m_imgCurrent.IsNull()) return m_imgCurrent.GetWidth();
  return m_imgNormal.GetWidth();
}

int CKXButton::GetImageHeight() const {
  if (!m_imgCurrent.IsNull()) return m_imgCurrent.GetHeight();
  return m_imgNormal.GetHeight();
}

void CKXButton::SetState(int state, bool redraw) {
  // STATE_REFRESH is not stored below, so it gets past this check and chooses again for the state
  // already held.
  if (state == m_nState) return;
  const bool refresh = state == STATE_REFRESH;
  if (!refresh) m_nState = state;
  bool applied = false;
  const auto take = [&](const CImage& picture) {
    // A missing picture leaves m_imgCurrent as it was and applied false, which lets the next
    // choice be tried.
    if (picture.IsNull()) return false;
    m_imgCurrent = picture;
    applied = true;
    return true;
  };
  const bool hover = m_nState == STATE_HOVER || m_nState == STATE_RELEASED;
  const bool pressed = m_nState == STATE_PRESSED;
  if (m_bChecked) {
    if (hover || pressed) {
      if (m_bSelectedColor) {
        SetForeColor(m_crSelected, true);
      } else if (m_bLinkStyle) {
        SetForeColor(m_crHover, true);
      }
      // With no checked hover picture, a change to hover moves on to the unchecked set and takes
      // m_imgHover; a refresh prefers m_imgCheckedNormal and stays in the checked set.
      if (!take(hover ? m_imgCheckedHover : m_imgCheckedPressed) && refresh) {
        take(m_imgCheckedNormal);
      }
    } else {
      if (m_bSelectedColor) {
        SetForeColor(m_crSelected, true);
      } else if (m_bLinkStyle) {
        SetForeColor(m_crNormal, true);
      }
      take(m_imgCheckedNormal);
    }
  }
  // The unchecked set, also for a checked button whose picture is missing.
  if (!applied) {
    if (hover || pressed) {
      if (m_bLinkStyle) SetForeColor(m_crHover, true);
      if (!take(hover ? m_imgHover : m_imgPressed) && refresh) take(m_imgNormal);
    } else {
      if (m_bLinkStyle) SetForeColor(m_crNormal, true);
      take(m_imgNormal);
    }
  }
  // A state change that found no picture is recorded but asks for no repaint here; a refresh
  // repaints even then.
  if (m_bVisible && m_bEnabled && redraw && (applied || refresh)) Redraw();
}

void CKXButton::SetEnabled(bool enabled, bool redraw) {
  // The picture is chosen before the unchanged check, so a call with the same flag still updates
  // m_imgCurrent, though without a repaint.
  if (enabled) {
    if (m_bChecked && !m_imgCheckedNormal.IsNull()) {
      m_imgCurrent = m_imgCheckedNormal;
    } else if (!m_imgNormal.IsNull()) {
      m_imgCurrent = m_imgNormal;
    }
  } else {
    m_imgCurrent = m_imgNormal;
    if (!m_bChecked) {
      if (!m_imgDisabled.IsNull()) m_imgCurrent = m_imgDisabled;
    } else if (!m_imgCheckedDisabled.IsNull()) {
      m_imgCurrent = m_imgCheckedDisabled;
    } else if (!m_imgCheckedNormal.IsNull()) {
      m_imgCurrent = m_imgCheckedNormal;
    }
  }
  if (enabled == m_bEnabled) return;
  m_bEnabled = enabled;
  if (redraw) Redraw();
}

void CKXButton::LoadStateImages(int normalId, int hoverId, int pressedId) {
  m_bAlphaImages = LoadPngResource(m_imgNormal, normalId);
  LoadPngResource(m_imgHover, hoverId);
  LoadPngResource(m_imgPressed, pressedId);
  m_imgCurrent = m_imgNormal;
}

void CKXButton::Paint(Canvas& dc) {
  if (!m_bVisible) return;
  if (!m_imgCurrent.IsNull()) PaintPicture(dc);
  if (!m_strText.empty()) PaintCaption(dc);
}

void CKXButton::PaintPicture(Canvas& dc) {
  const int w = GetImageWidth();
  const int h = GetImageHeight();
  if (!m_bSkinned) {
    // The unscaled copy goes to the button's own top-left corner.
    m_imgCurrent.BitBlt(dc, w, h, platform::Point{m_rcBounds.left, m_rcBounds.top});
    return;
  }
  const CopyMode grid{m_bAlphaImages ? CopyMode::AlphaBlend : CopyMode::Transparent, 255};
  if (DrawNineGrid(m_imgCurrent, dc, m_rcMargins, m_rcBounds, grid)) return;
  // The whole-picture copy blends at 254, not 255.
  const CopyMode whole{m_bAlphaImages ? CopyMode::AlphaBlend : CopyMode::Transparent, 254};
  const platform::Rect dest = m_bStretch ? m_rcBounds : UnstretchedPlace(m_rcBounds, w, h);
  CopyImage(m_imgCurrent, dc, dest, platform::Rect{0, 0, w, h}, whole);
}

void CKXButton::PaintCaption(Canvas& dc) {
  platform::Rect area{m_rcBounds.left + m_rcTextInsets.left, m_rcBounds.top + m_rcTextInsets.top,
                      m_rcBounds.right - m_rcTextInsets.right,
                      m_rcBounds.bottom - m_rcTextInsets.bottom};
  const Canvas::TextState saved = PrepareText(dc, false);
  const platform::Size measured = dc.MeasureText(m_strText);
  int h = measured.cy;
  std::wstring text = m_strText;
  // Text that fits exactly is left whole: in an area from 10 to 90, a width of 80 passes and 81 is
  // shortened.
  if (area.left + measured.cx > area.right) {
    // A tail as long as the caption keeps it whole.
    const std::size_t k = m_nEllipsisTail > 0 ? static_cast<std::size_t>(m_nEllipsisTail) : 0;
    text = ShortenText(dc, m_strText, k, area.left, area.right, &h);
  }
  // Centres the text vertically: height 30 with text 16 high takes 7 off each edge. Text taller
  // than the area gives a negative inset, which grows the area on both sides: 10 and 16 give -3.
  const int inset = (area.Height() - h) / 2;
  area.top += inset;
  area.bottom -= inset;
  dc.DrawText(text, area, m_uFormat);
  dc.RestoreState(saved);
}

}  // namespace skin
