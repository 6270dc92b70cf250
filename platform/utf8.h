// The launcher's one UTF-8 codec: UTF-8 to and from wide text, whatever the
// width of wchar_t. With 32-bit units every character is one unit; with
// 16-bit units (Windows) a character above U+FFFF is a surrogate pair.
//
// One rule for surrogates holds in both directions and both widths: a high
// surrogate directly followed by a low one denotes the one character of the
// pair; any other surrogate, and any value above U+10FFFF, is not a
// character and becomes U+FFFD. Every ill-formed UTF-8 sequence (its longest
// start that could still have become a character) becomes one U+FFFD, and
// decoding goes on after it. NUL is a character like any other here;
// callers that stop at the first NUL cut the text themselves.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace platform {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

constexpr bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Appends `c` to `out` as UTF-8; a surrogate or a value above U+10FFFF
// becomes U+FFFD.
constexpr void AppendUtf8(std::string& out, char32_t c) {
  if (IsHighSurrogate(c) || IsLowSurrogate(c) || c > 0x10FFFF) c = kReplacementCharacter;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

namespace utf8_detail {

template <typename Unit>
concept CodeUnit = std::is_same_v<Unit, char16_t> || std::is_same_v<Unit, char32_t> ||
    std::is_same_v<Unit, wchar_t>;

template <typename Unit>
constexpr bool kSixteenBit = sizeof(Unit) == 2;

// The value of a unit, never negative (wchar_t is signed on Linux).
template <CodeUnit Unit>
constexpr char32_t Value(Unit unit) {
  return static_cast<char32_t>(static_cast<std::make_unsigned_t<Unit>>(unit));
}

// Appends the character `c` (at most U+10FFFF, no surrogate) as units.
template <CodeUnit Unit>
constexpr void AppendUnits(std::basic_string<Unit>& out, char32_t c) {
  if (kSixteenBit<Unit> && c >= 0x10000) {
    c -= 0x10000;
    out += static_cast<Unit>(0xD800 + (c >> 10));
    out += static_cast<Unit>(0xDC00 + (c & 0x3FF));
    return;
  }
  out += static_cast<Unit>(c);
}

}  // namespace utf8_detail

// UTF-8 to code units of type `Unit` (char16_t, char32_t or wchar_t).
template <utf8_detail::CodeUnit Unit>
constexpr std::basic_string<Unit> DecodeUtf8(std::string_view text) {
  std::basic_string<Unit> out;
  out.reserve(text.size());
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
      out += static_cast<Unit>(lead);
      ++i;
      continue;
    }
    // Sequence length and the allowed range of the second byte, which rules
    // out overlong forms, surrogates and values above U+10FFFF.
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t c = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      c = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      c = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    if (length == 0) {
      utf8_detail::AppendUnits(out, kReplacementCharacter);
      ++i;
      continue;
    }
    // Consume the longest valid prefix; a broken sequence yields one U+FFFD
    // and the walk resumes at the first byte that did not fit.
    std::size_t j = 1;
    for (; j < length && i + j < text.size(); ++j) {
      const unsigned char next = byte(i + j);
      const unsigned char lo = j == 1 ? low : 0x80;
      const unsigned char hi = j == 1 ? high : 0xBF;
      if (next < lo || next > hi) break;
      c = (c << 6) | (next & 0x3F);
    }
    utf8_detail::AppendUnits(out, j == length ? c : kReplacementCharacter);
    i += j;
  }
  return out;
}

// Code units of type `Unit` to UTF-8.
template <utf8_detail::CodeUnit Unit>
constexpr std::string EncodeUtf8(std::basic_string_view<Unit> text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = utf8_detail::Value(text[i]);
    if (IsHighSurrogate(c) && i + 1 < text.size() &&
        IsLowSurrogate(utf8_detail::Value(text[i + 1]))) {
      c = 0x10000 + ((c - 0xD800) << 10) + (utf8_detail::Value(text[++i]) - 0xDC00);
    }
    AppendUtf8(out, c);
  }
  return out;
}

constexpr std::wstring Utf8ToWide(std::string_view text) { return DecodeUtf8<wchar_t>(text); }
constexpr std::string WideToUtf8(std::wstring_view text) { return EncodeUtf8<wchar_t>(text); }

}  // namespace platform
