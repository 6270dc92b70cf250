/*
 * Converts text between wide strings and UTF-8 in both directions, replacing what cannot be
 * converted instead of failing, with GLib doing the encoding and decoding.
 */
#include "platform/gtk/web_text.h"

#include <glib.h>

namespace platform::gtk {

std::string WebToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (const wchar_t wide : text) {
    auto c = static_cast<char32_t>(wide);
    if (c == 0) break;
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    // g_unichar_to_utf8 writes up to six bytes and no terminator, so the append relies on the
    // returned length.
    char buffer[6];
    const int length = g_unichar_to_utf8(static_cast<gunichar>(c), buffer);
    out.append(buffer, static_cast<std::size_t>(length));
  }
  return out;
}

std::wstring WebFromUtf8(const char* text) {
  if (text == nullptr) return std::wstring();
  gchar* valid = g_utf8_make_valid(text, -1);
  std::wstring out;
  for (const gchar* p = valid; *p != '\0'; p = g_utf8_next_char(p)) {
    out.push_back(static_cast<wchar_t>(g_utf8_get_char(p)));
  }
  g_free(valid);
  return out;
}

}  // namespace platform::gtk
