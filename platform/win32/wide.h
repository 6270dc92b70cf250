// UTF-8 text of the platform interfaces to and from the UTF-16 of the wide
// Win32 calls, through the launcher's one codec.
#pragma once

#include <optional>
#include <string>

#include "platform/utf8.h"

namespace platform::win32 {

// The wide form of `text`; nothing when it holds a NUL, which would end the
// text early for every Win32 call and so name something else.
inline std::optional<std::wstring> ToWide(const std::string& text) {
  if (text.find('\0') != std::string::npos) return std::nullopt;
  return Utf8ToWide(text);
}

inline std::string ToUtf8(const std::wstring& text) { return WideToUtf8(text); }

inline bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }
inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace platform::win32
