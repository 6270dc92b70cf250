/*
 * Clips drawing to a pixel view and scales it up from logical pixels. The constructors cut the
 * clip down to the target's logical bounds, and FillRect relies on that when it writes rows
 * directly; DrawText hands the clip and the text state to the platform's renderer instead.
 */
#include "skin/canvas.h"

#include "skin/image.h"

#include <algorithm>

namespace skin {

platform::Rect Intersect(const platform::Rect& a, const platform::Rect& b) {
  const platform::Rect r{std::max(a.left, b.left), std::max(a.top, b.top),
                         std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.IsEmpty()) return {};
  return r;
}

namespace {

platform::Rect LogicalBounds(const platform::PixelView& target) {
  // A scale of 0 or less counts as 1, so the division holds; 101 pixels at scale 2 give 50 logical
  // ones.
  const int scale = std::max(target.scale, 1);
  return platform::Rect{0, 0, target.width / scale, target.height / scale};
}

}  // namespace

Canvas::Canvas(const platform::PixelView& target, const platform::Rect& clip)
    : m_target(target), m_clip(Intersect(clip, LogicalBounds(target))) {
  // The same clamp as in LogicalBounds, so the clip and FillRect's multiplication agree on one
  // scale.
  m_target.scale = std::max(target.scale, 1);
}

Canvas::Canvas(const platform::PixelView& target) : Canvas(target, LogicalBounds(target)) {}

platform::Size Canvas::MeasureText(const std::wstring& text) const {
  return platform::Text().Measure(m_text.font, text);
}

void Canvas::DrawText(const std::wstring& text, const platform::Rect& rect, std::uint32_t format) {
  platform::TextDrawing drawing;
  drawing.font = m_text.font;
  drawing.color = m_text.textColor;
  drawing.background = m_text.backColor;
  drawing.opaqueBackground = m_text.opaqueBackground;
  drawing.format = format;
  drawing.colorKey = kColorKey;
  platform::Text().Draw(m_target, m_clip, text, rect, drawing);
}

void Canvas::FillRect(const platform::Rect& rect, std::uint32_t pixel) {
  const platform::Rect area = Intersect(rect, m_clip);
  const int s = m_target.scale;
  // At scale 2, left 3 and right 5 fill pixels 6 to 9; an empty area writes nothing.
  for (int y = area.top * s; y < area.bottom * s; ++y) {
    std::uint32_t* row = m_target.Row(y);
    std::fill(row + area.left * s, row + area.right * s, pixel);
  }
}

}  // namespace skin
