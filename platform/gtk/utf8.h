// Text conversion at the GTK boundary: our wide text to the UTF-8 that GTK,
// Pango and WebKit take, and back.
#pragma once

#include <string>
#include <string_view>

namespace platform::gtk {

// Wide text up to its first NUL; code points that are not characters
// (surrogates, beyond U+10FFFF) become U+FFFD, so bad text never makes GTK
// refuse a whole string.
std::string ToUtf8(std::wstring_view text);
// Invalid sequences become U+FFFD.
std::wstring FromUtf8(std::string_view text);
// As above for a NUL-terminated text; null gives "".
std::wstring FromUtf8(const char* text);

}  // namespace platform::gtk
