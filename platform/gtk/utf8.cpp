/*
 * Settles embedded NULs and null pointers, then hands the text to the shared codec.
 */
#include "platform/gtk/utf8.h"

#include "platform/utf8.h"

namespace platform::gtk {

// Without a NUL, find yields npos and substr keeps everything.
std::string ToUtf8(std::wstring_view text) { return WideToUtf8(text.substr(0, text.find(L'\0'))); }

std::wstring FromUtf8(const char* text) {
  if (text == nullptr) return std::wstring();
  return Utf8ToWide(text);
}

}  // namespace platform::gtk
