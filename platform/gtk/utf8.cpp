#include "platform/gtk/utf8.h"

#include <glib.h>

namespace platform::gtk {

std::string ToUtf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (const wchar_t c : text) {
    auto code = static_cast<gunichar>(c);
    if (!g_unichar_validate(code)) code = 0xFFFD;
    char buffer[6];
    const gint length = g_unichar_to_utf8(code, buffer);
    out.append(buffer, static_cast<std::size_t>(length));
  }
  return out;
}

std::wstring FromUtf8(const std::string& text) {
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

}  // namespace platform::gtk
