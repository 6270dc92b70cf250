// The Pango text renderer: measures and draws one line of text into the
// launcher's premultiplied pixel buffers through a cairo image surface, so
// it needs no display.
#pragma once

#include <memory>

#include "platform/text.h"

namespace platform::gtk {

std::unique_ptr<TextRenderer> CreatePangoText();

// The fontconfig family list a face name resolves through: the face itself,
// then the installed CJK family of the same style.
std::string FamilyListFor(const std::wstring& face);

}  // namespace platform::gtk
