// The drawing target of the skin toolkit: a premultiplied BGRA pixel view, a
// clip rectangle, and the text state (font, colours, background mode) that
// labels and buttons set before they draw a caption. Rectangles and the clip
// are in logical pixels; a target of a higher scale holds scale x scale of
// its own pixels for each of them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/text.h"
#include "platform/types.h"

namespace skin {

class Canvas {
 public:
  // The text state, saved and restored around a control's text drawing.
  struct TextState {
    const platform::Font* font = nullptr;  // Null: the renderer's default font.
    platform::ColorRef textColor = 0;
    platform::ColorRef backColor = platform::Rgb(255, 255, 255);
    bool opaqueBackground = false;
  };

  // Draws into `target`, limited to `clip` (clamped to the target's
  // logical size).
  Canvas(const platform::PixelView& target, const platform::Rect& clip);
  explicit Canvas(const platform::PixelView& target);

  const platform::PixelView& Target() const { return m_target; }
  const platform::Rect& Clip() const { return m_clip; }

  TextState SaveState() const { return m_text; }
  void RestoreState(const TextState& state) { m_text = state; }
  void SetFont(const platform::Font* font) { m_text.font = font; }
  const platform::Font* GetFont() const { return m_text.font; }
  void SetTextColor(platform::ColorRef color) { m_text.textColor = color; }
  void SetBackColor(platform::ColorRef color) { m_text.backColor = color; }
  void SetOpaqueBackground(bool opaque) { m_text.opaqueBackground = opaque; }

  // Width and line height of `text` in the current font, as one line.
  platform::Size MeasureText(const std::wstring& text) const;
  // Draws one line of `text` into `rect` with DT_* alignment flags, clipped
  // to the rectangle and to the canvas clip.
  void DrawText(const std::wstring& text, const platform::Rect& rect, std::uint32_t format);
  // Sets every pixel of `rect` (within the clip) to the premultiplied `pixel`.
  void FillRect(const platform::Rect& rect, std::uint32_t pixel);

 private:
  platform::PixelView m_target;
  platform::Rect m_clip;
  TextState m_text;
};

// The intersection of two rectangles; empty (all zero) when they do not meet.
platform::Rect Intersect(const platform::Rect& a, const platform::Rect& b);

}  // namespace skin
