// Text at the GTK boundary: our wide text to the NUL-terminated UTF-8 that
// GTK, Pango and WebKit take, and back, through the one codec of
// platform/utf8.h.
#pragma once

#include <string>
#include <string_view>

namespace platform::gtk {

// Wide text up to its first NUL; what is not a character becomes U+FFFD, so
// bad text never makes GTK refuse a whole string.
std::string ToUtf8(std::wstring_view text);
// Invalid sequences become U+FFFD; null gives "".
std::wstring FromUtf8(const char* text);

}  // namespace platform::gtk
