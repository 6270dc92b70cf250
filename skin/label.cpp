/*
 * Keeps a line of text with its font properties and colours, and measures and draws it when
 * painted. Setters that affect the font only record the value and mark the font dirty; EnsureFont
 * builds it at the next paint or width query, so several changes cost one font. Paint sets up the
 * canvas through PrepareText, fits an auto-width rectangle to the text, shortens a text that is
 * still too wide and restores the canvas. Mouse moves use the same setters to switch a link
 * between its normal and hover looks.
 */
#include "skin/label.h"

namespace skin {
namespace {

// Every text, face or size change first widens an auto-width label to this,
// so the next paint measures the text with room to spare.
constexpr int kAutoWidthSpan = 800;
// Shortening keeps a candidate once it reaches this close to the right edge.
constexpr int kEllipsisSlack = 16;
constexpr wchar_t kEllipsis[] = L"...";

}  // namespace

std::wstring ShortenText(const Canvas& dc, const std::wstring& text, std::size_t tailLength,
                         int left, int right, int* height) {
  const std::size_t n = text.size();
  // Nothing would be left to cut, so the text comes back whole and `height` is not written.
  if (tailLength >= n) return text;
  const std::wstring tail = text.substr(n - tailLength);
  std::wstring candidate = text;
  // With "abcdef" and a tail of 2 the candidates run "...ef", "a...ef", "ab...ef", "abc...ef". For
  // left 0 and right 100 the loop stops at the first one wider than 84 pixels.
  for (std::size_t i = 0; tailLength + i < n; ++i) {
    candidate = text.substr(0, i) + kEllipsis + tail;
    const platform::Size size = dc.MeasureText(candidate);
    if (height != nullptr) *height = size.cy;
    if (left + size.cx + kEllipsisSlack > right) break;
  }
  return candidate;
}

CKXLabel::CKXLabel() { m_strTypeName = L"CKXLabel"; }

bool CKXLabel::OnMouseMove(std::uint32_t, const platform::Point& point) {
  const bool hit = HitTest(point);
  if (hit) platform::Windows().SetCursor(m_hCursor);
  if (!m_bLinkStyle) return false;
  // m_bHot remembers which look is in force, so only the move that enters or leaves the label
  // changes anything. Moves inside it do not mark the font dirty again.
  if (hit && !m_bHot) {
    m_bHot = true;
    SetUnderline(m_nHoverUnderline, false);
    SetForeColor(m_crHover, true);
  } else if (!hit && m_bHot) {
    m_bHot = false;
    SetUnderline(m_nNormalUnderline, false);
    SetForeColor(m_crNormal, true);
  }
  return false;
}

// Returns the canvas state from before the changes. The caller must pass it to RestoreState on
// each way out, as Paint does for empty and non-empty text.
Canvas::TextState CKXLabel::PrepareText(Canvas& dc, bool opaque) {
  const Canvas::TextState saved = dc.SaveState();
  dc.SetOpaqueBackground(opaque);
  if (opaque) dc.SetBackColor(m_crBack);
  dc.SetTextColor(m_bEnabled ? m_crText : m_crDisabled);
  // This must come before m_hFont is used, because it may delete the old font and put a new one in
  // its place.
  EnsureFont();
  if (m_hFont) dc.SetFont(m_hFont.get());
  return saved;
}

void CKXLabel::Paint(Canvas& dc) {
  if (!m_bVisible) return;
  const Canvas::TextState saved = PrepareText(dc, m_bOpaque);
  // An empty text draws nothing; measuring it would still load the font's
  // face, which the login window's status line does not need until it shows
  // a message.
  if (m_strText.empty()) {
    if (m_bAutoWidth) m_rcBounds.right = m_rcBounds.left;
    dc.RestoreState(saved);
    return;
  }
  const platform::Size measured = dc.MeasureText(m_strText);
  int h = measured.cy;
  const int w = measured.cx;
  if (m_bAutoWidth) {
    // With left 10, a text 300 wide and a maximum of 200, right becomes 210 and the test below
    // shortens the text. Without a maximum, right is exactly left + w, so an auto-width label is
    // not shortened.
    m_rcBounds.right = m_rcBounds.left + ((m_nMaxWidth > 0 && w > m_nMaxWidth) ? m_nMaxWidth : w);
  }
  std::wstring text = m_strText;
  if (m_rcBounds.left + w > m_rcBounds.right) {
    text = ShortenText(dc, m_strText, 0, m_rcBounds.left, m_rcBounds.right, nullptr);
  }
  platform::Rect rect = m_rcBounds;
  // A rectangle 30 high with text 12 high loses 9 at the top and 9 at the bottom. Text taller than
  // the rectangle gives a negative inset, which widens the drawing area evenly instead.
  const int inset = (rect.Height() - h) / 2;
  rect.top += inset;
  rect.bottom -= inset;
  dc.DrawText(text, rect, m_uFormat);
  dc.RestoreState(saved);
}

void CKXLabel::SetText(const std::wstring& text, bool redraw) {
  if (m_bAutoWidth) m_rcBounds.right = m_rcBounds.left + kAutoWidthSpan;
  m_strText = text;
  m_bFontDirty = true;
  // A negative width means "not measured", so GetTextWidth measures the new text when next asked.
  m_nTextWidth = -1;
  if (redraw) Redraw();
}

void CKXLabel::SetFontSize(int size, int height, bool redraw) {
  if (m_bAutoWidth) m_rcBounds.right = m_rcBounds.left + kAutoWidthSpan;
  if (height > 0) {
    m_nFontHeight = height;
  } else if (m_strFontFace == L"微软雅黑") {
    m_nFontHeight = size - 5;
  } else {
    m_nFontHeight = size;
  }
  m_bFontDirty = true;
  if (redraw) Redraw();
}

void CKXLabel::SetFontFace(const std::wstring& face, bool redraw) {
  if (m_bAutoWidth) m_rcBounds.right = m_rcBounds.left + kAutoWidthSpan;
  m_strFontFace = face;
  m_bFontDirty = true;
  if (redraw) Redraw();
}

void CKXLabel::SetLinkUnderline(int normal, int hover, bool redraw) {
  m_bLinkStyle = true;
  m_nNormalUnderline = normal;
  m_nHoverUnderline = hover;
  m_nUnderline = normal;
  m_bFontDirty = true;
  if (redraw) Redraw();
}

void CKXLabel::SetUnderline(int underline, bool redraw) {
  m_nUnderline = underline;
  m_bFontDirty = true;
  if (redraw) Redraw();
}

std::wstring CKXLabel::GetText() const { return m_strText; }

void CKXLabel::SetLinkColorsSelected(platform::ColorRef normal, platform::ColorRef hover,
                                     platform::ColorRef selected, bool redraw) {
  m_bLinkStyle = true;
  m_bSelectedColor = true;
  m_crNormal = normal;
  m_crHover = hover;
  m_crSelected = selected;
  m_crText = normal;
  if (redraw) Redraw();
}

void CKXLabel::SetLinkColors(platform::ColorRef normal, platform::ColorRef hover, bool redraw) {
  // Without link style, OnMouseMove sets the cursor but changes neither colour nor underline.
  m_bLinkStyle = true;
  m_crNormal = normal;
  m_crHover = hover;
  m_crText = normal;
  if (redraw) Redraw();
}

void CKXLabel::SetForeColor(platform::ColorRef color, bool redraw) {
  if (color == m_crText) return;
  m_crText = color;
  if (redraw) Redraw();
}

void CKXLabel::SetDisabledColor(platform::ColorRef color) { m_crDisabled = color; }

void CKXLabel::SetBackColor(platform::ColorRef color, bool opaque) {
  if (color == m_crBack) return;
  m_crBack = color;
  m_bOpaque = opaque;
  Redraw();
}

void CKXLabel::SetFontHandle(std::unique_ptr<platform::Font> font) { m_hFont = std::move(font); }

void CKXLabel::SetTextFormat(std::uint32_t format) {
  m_uFormat = format;
  // Paint then keeps the rectangle's width as it was set. A format of 0 does not switch auto width
  // back on.
  if (format != 0) m_bAutoWidth = false;
}

void CKXLabel::SetAutoWidth(bool autoWidth, int maxWidth) {
  m_bAutoWidth = autoWidth;
  m_nMaxWidth = maxWidth;
}

int CKXLabel::GetTextWidth() {
  if (m_nTextWidth >= 0) return m_nTextWidth;
  EnsureFont();
  const int width = platform::Text().Measure(m_hFont.get(), m_strText).cx;
  m_nTextWidth = (m_nMaxWidth > 0 && m_nMaxWidth < width) ? m_nMaxWidth : width;
  return m_nTextWidth;
}

void CKXLabel::SetBold(bool bold, bool redraw) {
  const int weight = bold ? platform::FW_BOLD : platform::FW_DONTCARE;
  if (weight == m_nWeight) return;
  m_nWeight = weight;
  m_bFontDirty = true;
  if (redraw) Redraw();
}

void CKXLabel::SetEllipsisTail(int count) { m_nEllipsisTail = count; }

// The dirty flag starts false, so a label whose text and font properties were never set has no
// font here. PrepareText tests m_hFont for that reason.
void CKXLabel::EnsureFont() {
  if (!m_bFontDirty) return;
  m_hFont.reset();
  platform::FontRequest request;
  request.face = m_strFontFace;
  request.height = m_nFontHeight;
  request.weight = m_nWeight;
  request.underline = m_nUnderline != 0;
  m_hFont = platform::Text().CreateFont(request);
  m_bFontDirty = false;
}

}  // namespace skin
