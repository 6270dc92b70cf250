#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

// Hex bytes, so a failure shows which byte went wrong.
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
    out += ' ';
  }
  return out;
}

TEST(Utf8Test, CharactersRoundTripAtBothWidths) {
  struct Case {
    std::string narrow;
    std::u16string utf16;
    std::u32string utf32;
  };
  const std::vector<Case> cases = {
      {"", u"", U""},
      {"a", u"a", U"a"},
      {"\xC3\xA4\xDF\xBF", u"\u00E4\u07FF", U"\u00E4\u07FF"},
      {"\xE0\xA0\x80\xE6\xB8\xB8\xEF\xBF\xBF", u"\u0800\u6E38\uFFFF", U"\u0800\u6E38\uFFFF"},
      {"\xF0\x90\x80\x80", {0xD800, 0xDC00}, U"\U00010000"},
      {"x\xF0\x9F\x98\x80y", {u'x', 0xD83D, 0xDE00, u'y'}, U"x\U0001F600y"},
      {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}, U"\U0010FFFF"},
      // NUL is a character here; cutting at it is the callers' business.
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3), std::u32string(U"a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Hex(c.narrow));
    EXPECT_EQ(DecodeUtf8<char16_t>(c.narrow), c.utf16);
    EXPECT_EQ(DecodeUtf8<char32_t>(c.narrow), c.utf32);
    EXPECT_EQ(Hex(EncodeUtf8<char16_t>(c.utf16)), Hex(c.narrow));
    EXPECT_EQ(Hex(EncodeUtf8<char32_t>(c.utf32)), Hex(c.narrow));
  }
}

TEST(Utf8Test, OneSurrogateRuleAtBothWidths) {
  // Code unit values, the same at either width; each width must give the
  // same UTF-8.
  struct Case {
    std::u32string units;
    std::string narrow;
  };
  const std::string bad = "\xEF\xBF\xBD";
  const std::string grin = "\xF0\x9F\x98\x80";
  const std::vector<Case> cases = {
      {{0xD83D, 0xDE00}, grin},                // a pair is one character
      {{0xD83D}, bad},                         // a high surrogate at the end
      {{0xD83D, U'x'}, bad + "x"},             // a high one alone
      {{0xDE00}, bad},                         // a low one alone
      {{0xDE00, 0xD83D}, bad + bad},           // a pair the wrong way round
      {{0xD83D, 0xD83D, 0xDE00}, bad + grin},  // the second high one pairs
      {{0xD83D, 0xDE00, 0xDE00}, grin + bad},  // a low one left over
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Hex(c.narrow));
    const std::u16string utf16(c.units.begin(), c.units.end());
    EXPECT_EQ(Hex(EncodeUtf8<char16_t>(utf16)), Hex(c.narrow));
    EXPECT_EQ(Hex(EncodeUtf8<char32_t>(c.units)), Hex(c.narrow));
  }
  // Only 32-bit units reach beyond U+10FFFF, and a signed wchar_t below 0.
  EXPECT_EQ(Hex(EncodeUtf8<char32_t>(U"\x110000")), Hex(bad));
  EXPECT_EQ(Hex(WideToUtf8(std::wstring(1, static_cast<wchar_t>(-1)))), Hex(bad));
  std::string appended;
  AppendUtf8(appended, 0xDC00);
  AppendUtf8(appended, 0x110000);
  EXPECT_EQ(Hex(appended), Hex(bad + bad));
}

TEST(Utf8Test, IllFormedInputDecodesAlikeAtBothWidths) {
  // Each ill-formed sequence becomes one U+FFFD (one unit at either width);
  // a whole character right after it is kept, as a pair at 16 bits.
  struct Case {
    std::string narrow;
    std::u16string utf16;
    std::u32string utf32;
  };
  const std::vector<Case> cases = {
      {"\xF0\x9F\x98", u"\uFFFD", U"\uFFFD"},
      {"\xF0\x9F\x98\xF0\x9F\x98\x80", {0xFFFD, 0xD83D, 0xDE00}, U"\uFFFD\U0001F600"},
      {"\xED\xA0\xBD\xED\xB8\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD",
       U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xC0\xAF\xF4\x90", u"\uFFFD\uFFFD\uFFFD\uFFFD", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\x80\xE6\xB8(", u"\uFFFD\uFFFD(", U"\uFFFD\uFFFD("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Hex(c.narrow));
    EXPECT_EQ(DecodeUtf8<char16_t>(c.narrow), c.utf16);
    EXPECT_EQ(DecodeUtf8<char32_t>(c.narrow), c.utf32);
  }
}

}  // namespace
}  // namespace platform
