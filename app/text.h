// Small text helpers shared by every subsystem: local-time formatting, GUID
// text, erasing and splitting, number reading, wide/narrow conversion, digest
// hex text, percent-encoding and URL query lookup.
//
// Wide text is std::wstring (code points), narrow text std::string in UTF-8.
// Every function is safe to call from any thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/utf8.h"

namespace app {

// The separator between path components on this platform.
inline constexpr wchar_t kPathSeparator = L'/';

// Formats `t` (seconds since 1970) as local time with a strftime pattern.
// Empty when the pattern is null, the time cannot be converted or the result
// does not fit in 127 characters.
std::wstring FormatLocalTime(const wchar_t* pattern, std::time_t t);

// A new random GUID as 36 upper-case hexadecimal characters with dashes and
// no braces, e.g. "6B29FC40-CA47-1067-B31D-00DD010662DA". If no GUID can be
// made, the last one made in this process is returned (empty before the
// first).
std::wstring NewGuidText();

// The text with every occurrence of `pattern` removed ("3.0.0.0" with "."
// gives "3000"). An empty pattern leaves the text unchanged.
std::wstring EraseAll(std::wstring text, const std::wstring& pattern);
std::string EraseAll(std::string text, const std::string& pattern);

// Splits at each `delimiter`: "a,,b" gives "a", "", "b"; "a," gives "a";
// "" gives nothing; ",a" gives "", "a".
std::vector<std::wstring> SplitString(wchar_t delimiter, const std::wstring& text);

// Reads an integer as a stream extraction of an int does: leading blanks
// skipped, optional sign, decimal digits up to the first other character.
// 0 when nothing could be read; out-of-range values give INT32_MIN/INT32_MAX.
std::int32_t ToInt(const std::wstring& text);

// Appends the path separator ('/' here) unless the path is empty or already
// ends with it.
std::wstring EnsureTrailingBackslash(std::wstring path);

// Wide text to UTF-8, up to its first NUL. Characters that cannot be encoded
// (lone surrogates, values above U+10FFFF) become U+FFFD; a UTF-16 surrogate
// pair becomes the one character it denotes.
std::string WideToAnsi(std::wstring_view text);
// Appends code point `c` to `out` as UTF-8.
using platform::AppendUtf8;
// UTF-8 to wide text, up to its first NUL. Each invalid byte sequence becomes
// U+FFFD.
std::wstring AnsiToWide(std::string_view text);
// Pointer forms: false (and `out` untouched) for a null input.
bool WideToAnsi(const wchar_t* text, std::string& out);
bool AnsiToWide(const char* text, std::wstring& out);

// 16 bytes as 32 lower-case hexadecimal digits, high half first.
std::wstring DigestToHex(std::span<const std::uint8_t, 16> digest);

// Percent-encodes every byte except ASCII letters, digits and ~ ! * ( ) '
// as "%" + two lower-case hex digits: "a b" gives "a%20b".
std::string UrlEncode(const std::string& text);

// "+" becomes a space and "%" + two hex digits (either case) the byte they
// denote; any other "%" stays as it is.
std::string UrlDecode(const std::string& text);

// The text after the first occurrence of name + "=" anywhere in `text`, up to
// the next "&"; empty when absent. A plain, case-sensitive substring search:
// "id" in "uid=7&id=9" gives "7".
std::wstring GetQueryValue(const std::wstring& name, const std::wstring& text);

// Case-sensitive substring test.
inline bool Contains(std::wstring_view text, std::wstring_view part) {
  return text.find(part) != std::wstring_view::npos;
}

}  // namespace app
