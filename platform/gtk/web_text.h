// Text conversions at the page engine's boundary: WebKit speaks UTF-8, the
// launcher wide text.
#pragma once

#include <string>
#include <string_view>

namespace platform::gtk {

// Wide text to UTF-8 up to its first NUL; characters that cannot be
// encoded (surrogates, values above U+10FFFF) become U+FFFD.
std::string WebToUtf8(std::wstring_view text);
// UTF-8 to wide text; invalid sequences become U+FFFD. Null gives "".
std::wstring WebFromUtf8(const char* text);

}  // namespace platform::gtk
