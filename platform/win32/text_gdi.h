// The GDI text renderer: measures and draws one line of text into the
// launcher's premultiplied pixel buffers. GDI draws into a memory bitmap of
// its own, white on black, and that coverage is blended into the buffer,
// since GDI writes no alpha. It needs no window and no display.
#pragma once

#include <memory>
#include <string>

#include "platform/text.h"

namespace platform::win32 {

std::unique_ptr<TextRenderer> CreateGdiText();

// The face the system chose for a font this renderer made; empty for any
// other font.
std::wstring ChosenFace(const Font& font);

}  // namespace platform::win32
