// Text conversion at the GTK boundary: our wide text to the UTF-8 that GTK
// takes, and back.
#pragma once

#include <string>

namespace platform::gtk {

// Code points that are not characters (surrogates, beyond U+10FFFF) become
// U+FFFD, so bad text never makes GTK refuse a whole string.
std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

}  // namespace platform::gtk
