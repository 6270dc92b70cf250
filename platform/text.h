// Text measuring and drawing into the launcher's own pixel buffers: one line
// of text in a font chosen by face, cell height, weight and underline. The
// skin toolkit's labels and buttons use it; a backend (Pango on Linux)
// implements it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/types.h"

namespace platform {

// Text format flags, the classic desktop values.
inline constexpr std::uint32_t DT_LEFT = 0x0000;
inline constexpr std::uint32_t DT_CENTER = 0x0001;
inline constexpr std::uint32_t DT_RIGHT = 0x0002;
inline constexpr std::uint32_t DT_VCENTER = 0x0004;
inline constexpr std::uint32_t DT_BOTTOM = 0x0008;
inline constexpr std::uint32_t DT_SINGLELINE = 0x0020;
inline constexpr std::uint32_t DT_NOCLIP = 0x0100;
inline constexpr std::uint32_t DT_CALCRECT = 0x0400;

inline constexpr int FW_DONTCARE = 0;
inline constexpr int FW_NORMAL = 400;
inline constexpr int FW_BOLD = 700;

struct FontRequest {
  std::wstring face;
  int height = 12;  // Cell height in pixels (ascent + descent).
  int weight = 0;   // 0: the face's default weight; 700: bold.
  bool underline = false;
  friend bool operator==(const FontRequest&, const FontRequest&) = default;
};

// A font made by the renderer; owned by whoever asked for it.
class Font {
 public:
  virtual ~Font() = default;
  virtual const FontRequest& Request() const = 0;
};

struct TextDrawing {
  const Font* font = nullptr;  // Null: the renderer's default font.
  ColorRef color = 0;
  ColorRef background = 0;
  bool opaqueBackground = false;  // Fill the text's own box with `background`.
  std::uint32_t format = DT_LEFT;
  // Pixels of exactly this colour are never blended with the text: each
  // becomes the text colour or stays as it is, so text on a colour-keyed
  // surface leaves no fringe of near-key pixels that would show.
  std::optional<ColorRef> colorKey;
};

class TextRenderer {
 public:
  virtual ~TextRenderer() = default;

  // Null when the font cannot be made.
  virtual std::unique_ptr<Font> CreateFont(const FontRequest& request) = 0;
  // Width and line height of `text` as one line.
  virtual Size Measure(const Font* font, const std::wstring& text) = 0;
  // Draws `text` as one line into `rect` of the premultiplied target: left,
  // centred or right aligned (DT_CENTER, DT_RIGHT), at the rectangle's top,
  // or centred in it (DT_VCENTER) or at its bottom (DT_BOTTOM). Nothing is
  // drawn outside `clip`, nor outside `rect` unless DT_NOCLIP is given.
  virtual void Draw(const PixelView& target, const Rect& clip, const std::wstring& text,
                    const Rect& rect, const TextDrawing& drawing) = 0;
};

// The process's text renderer; set once by the entry point (or a test).
TextRenderer& Text();
void SetText(TextRenderer* renderer);

}  // namespace platform
