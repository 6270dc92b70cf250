// One line of text in a font of its own, drawn transparently (or on a
// background colour), vertically centred in its rectangle and shortened with
// "..." when it does not fit. It can act as a link whose underline and colour
// change while the pointer is over it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/text.h"
#include "skin/base_control.h"

namespace skin {

class CKXLabel : public CKXBaseControl {
 public:
  CKXLabel();

  bool OnMouseMove(std::uint32_t flags, const platform::Point& point) override;
  void Paint(Canvas& dc) override;

  virtual void SetText(const std::wstring& text, bool redraw);
  // Cell height `height` when positive, else `size`, less 5 for "微软雅黑".
  virtual void SetFontSize(int size, int height, bool redraw);
  virtual void SetFontFace(const std::wstring& face, bool redraw);
  virtual void SetLinkUnderline(int normal, int hover, bool redraw);
  virtual void SetUnderline(int underline, bool redraw);
  virtual std::wstring GetText() const;
  virtual void SetLinkColorsSelected(platform::ColorRef normal, platform::ColorRef hover,
                                     platform::ColorRef selected, bool redraw);
  virtual void SetLinkColors(platform::ColorRef normal, platform::ColorRef hover, bool redraw);
  virtual void SetForeColor(platform::ColorRef color, bool redraw);
  virtual void SetDisabledColor(platform::ColorRef color);
  virtual void SetBackColor(platform::ColorRef color, bool opaque);
  // Adopts `font`; the label deletes it when it is replaced.
  virtual void SetFontHandle(std::unique_ptr<platform::Font> font);
  virtual void SetTextFormat(std::uint32_t format);
  virtual void SetAutoWidth(bool autoWidth, int maxWidth);
  // The whole text's width, cached until the text changes.
  virtual int GetTextWidth();
  virtual void SetBold(bool bold, bool redraw);
  virtual void SetEllipsisTail(int count);

  // Makes the font again when a font property changed since it was made.
  void EnsureFont();

  std::wstring m_strText;
  int m_nFontHeight = 12;
  std::wstring m_strFontFace = L"宋体";
  int m_nUnderline = 0;
  platform::ColorRef m_crText = 0;
  platform::ColorRef m_crBack = 0;
  bool m_bOpaque = false;
  std::unique_ptr<platform::Font> m_hFont;
  bool m_bFontDirty = false;
  std::uint32_t m_uFormat = platform::DT_LEFT;
  bool m_bAutoWidth = true;
  int m_nMaxWidth = 0;
  int m_nTextWidth = -1;
  int m_nWeight = 0;
  int m_nEllipsisTail = 0;
  bool m_bLinkStyle = false;
  bool m_bSelectedColor = false;
  bool m_bHot = false;
  int m_nHoverUnderline = 0;
  int m_nNormalUnderline = 0;
  platform::ColorRef m_crSelected = 0;
  platform::ColorRef m_crHover = 0;
  platform::ColorRef m_crNormal = 0;
  platform::ColorRef m_crDisabled = platform::Rgb(170, 170, 170);

 protected:
  // Text state for drawing: colour by the enabled flag, the label's font.
  Canvas::TextState PrepareText(Canvas& dc, bool opaque);
};

// The text a line of width `right - left` shows when `text` is wider: the
// first candidate "...", "a...", "ab...", ... (each followed by `tail`)
// whose measured right edge + 16 passes `right`; else the last candidate.
// `height` receives the height of the last measurement.
std::wstring ShortenText(const Canvas& dc, const std::wstring& text, std::size_t tailLength,
                         int left, int right, int* height);

}  // namespace skin
