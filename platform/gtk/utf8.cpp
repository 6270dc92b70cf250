#include "platform/gtk/utf8.h"

#include <glib.h>

namespace platform::gtk {

std::string ToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (const wchar_t c : text) {
    if (c == 0) break;
    auto code = static_cast<gunichar>(c);
    if (!g_unichar_validate(code)) code = 0xFFFD;
    char buffer[6];
    const gint length = g_unichar_to_utf8(code, buffer);
    out.append(buffer, static_cast<std::size_t>(length));
  }
  return out;
}

std::wstring FromUtf8(std::string_view text) {
  std::wstring out;
  const gchar* p = text.data();
  const gchar* end = p + text.size();
  while (p < end) {
    const gunichar code = g_utf8_get_char_validated(p, end - p);
    if (code == static_cast<gunichar>(-1) || code == static_cast<gunichar>(-2)) {
      out += L'\uFFFD';
      ++p;
      continue;
    }
    out += static_cast<wchar_t>(code);
    p = g_utf8_next_char(p);
  }
  return out;
}

std::wstring FromUtf8(const char* text) {
  if (text == nullptr) return std::wstring();
  return FromUtf8(std::string_view(text));
}

}  // namespace platform::gtk
