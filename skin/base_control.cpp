/*
 * Gives derived controls their default behaviour: button presses, releases and moves set the
 * cursor and leave the event unconsumed, and painting draws nothing. Hit testing and repainting
 * both work from m_rcBounds, which the layout methods change. The visible and enabled flags gate
 * hit testing, while a repaint needs a hosting window and a non-empty rectangle.
 */
#include "skin/base_control.h"

namespace skin {

bool CKXBaseControl::OnLButtonDown(std::uint32_t, const platform::Point&) {
  platform::Windows().SetCursor(m_hCursor);
  return false;
}

bool CKXBaseControl::OnLButtonUp(std::uint32_t, const platform::Point&) {
  platform::Windows().SetCursor(m_hCursor);
  return false;
}

bool CKXBaseControl::OnMouseMove(std::uint32_t, const platform::Point& point) {
  // Unlike a press or release, a move is tested here, so a control away from the pointer leaves
  // the cursor alone.
  if (HitTest(point)) platform::Windows().SetCursor(m_hCursor);
  return false;
}

bool CKXBaseControl::OnLButtonDblClk(std::uint32_t, const platform::Point&) { return false; }

bool CKXBaseControl::OnMouseWheel(std::uint32_t, const platform::Point&) { return false; }

void CKXBaseControl::Paint(Canvas&) {}

void CKXBaseControl::SetBounds(const platform::Rect& bounds) { m_rcBounds = bounds; }

void CKXBaseControl::SetAnchorMargins(int left, int top, int right, int bottom) {
  m_rcAnchorMargins = platform::Rect{left, top, right, bottom};
  Relayout();
}

platform::Rect CKXBaseControl::GetBounds() const { return m_rcBounds; }

std::wstring CKXBaseControl::GetTypeName() const { return m_strTypeName; }

void CKXBaseControl::Relayout(std::optional<platform::Point> offset) {
  if (m_strAnchor == L"right") {
    // Left and right margins are both distances from the client area's right edge, so left is the
    // larger: width 800 with margins 100 and 20 gives 700 to 780.
    const int w = platform::Windows().GetClientRect(m_hOwnerWnd).Width();
    SetBounds(platform::Rect{w - m_rcAnchorMargins.left, m_rcAnchorMargins.top,
                             w - m_rcAnchorMargins.right, m_rcAnchorMargins.bottom});
  }
  // Added after anchoring, so repeated offsets add up for an unanchored control, while a
  // right-anchored one starts from its margins again each time.
  if (offset) {
    m_rcBounds.left += offset->x;
    m_rcBounds.right += offset->x;
    m_rcBounds.top += offset->y;
    m_rcBounds.bottom += offset->y;
  }
}

bool CKXBaseControl::HitTest(const platform::Point& point) const {
  return m_bVisible && m_bEnabled && m_rcBounds.Contains(point.x, point.y);
}

void CKXBaseControl::SetOwnerForm(CKXForm* form) { m_pOwnerForm = form; }

void CKXBaseControl::SetVisible(bool visible, bool redraw) {
  if (visible == m_bVisible) return;
  m_bVisible = visible;
  if (redraw) Redraw();
}

void CKXBaseControl::SetEnabled(bool enabled, bool redraw) {
  if (enabled == m_bEnabled) return;
  m_bEnabled = enabled;
  if (redraw) Redraw();
}

void CKXBaseControl::Redraw() {
  // A control that is not hosted yet has nowhere to repaint.
  if (m_hOwnerWnd == 0) return;
  // An empty rectangle would ask the window layer for a full repaint.
  if (m_rcBounds.IsEmpty()) return;
  platform::Windows().Redraw(m_hOwnerWnd, m_rcBounds);
}

std::int32_t CKXBaseControl::ReservedHook(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
  return 0;
}

}  // namespace skin
