#include "app/text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <set>
#include <thread>
#include <vector>

#include "tests/app/support.h"

namespace app {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

TEST(EraseAllTest, RemovesEveryOccurrence) {
  struct Case {
    std::wstring text, pattern, expected;
  };
  const std::vector<Case> cases = {
      {L"3.0.0.0", L".", L"3000"},
      {L"2026-12-18", L"-", L"20261218"},
      {L"", L".", L""},
      {L"...", L".", L""},
      {L"aaaa", L"aa", L""},
      {L"abcabc", L"bc", L"aa"},
      {L"abc", L"", L"abc"},
      {L"ab", L"abc", L"ab"},
      // The search resumes where the match was, so text joined in front of it
      // is not looked at again.
      {L"aabb", L"ab", L"ab"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EraseAll(c.text, c.pattern), c.expected)
        << "text '" << std::string(c.text.begin(), c.text.end()) << "'";
  }
  EXPECT_EQ(EraseAll(std::string("6B29-FC40"), std::string("-")), "6B29FC40");
}

TEST(SplitStringTest, FollowsTheDelimiterRules) {
  EXPECT_THAT(SplitString(L',', L"a,,b"), ElementsAre(L"a", L"", L"b"));
  EXPECT_THAT(SplitString(L',', L"a,"), ElementsAre(L"a"));
  EXPECT_THAT(SplitString(L',', L""), IsEmpty());
  EXPECT_THAT(SplitString(L',', L",a"), ElementsAre(L"", L"a"));
  EXPECT_THAT(SplitString(L',', L"3000"), ElementsAre(L"3000"));
  EXPECT_THAT(SplitString(L',', L","), ElementsAre(L""));
  EXPECT_THAT(SplitString(L',', L"2900,3000,"), ElementsAre(L"2900", L"3000"));
}

TEST(ToIntTest, ReadsLikeAStreamExtraction) {
  struct Case {
    std::wstring text;
    std::int32_t expected;
  };
  const std::vector<Case> cases = {
      {L"3000", 3000},
      {L" 42x", 42},
      {L"3.0.0.0", 3},
      {L"abc", 0},
      {L"", 0},
      {L"-3000", -3000},
      {L"+7", 7},
      {L"\t\n 12", 12},
      {L"- 5", 0},
      {L"99999999999", INT32_MAX},
      {L"-99999999999", INT32_MIN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToInt(c.text), c.expected) << std::string(c.text.begin(), c.text.end());
  }
}

TEST(EnsureTrailingBackslashTest, AppendsTheSeparatorOnce) {
  EXPECT_EQ(EnsureTrailingBackslash(L"/home/u"), L"/home/u/");
  EXPECT_EQ(EnsureTrailingBackslash(L"/home/u/"), L"/home/u/");
  EXPECT_EQ(EnsureTrailingBackslash(L""), L"");
}

TEST(ConversionTest, RoundTripsUtf8) {
  struct Case {
    std::wstring wide;
    std::string narrow;
  };
  const std::vector<Case> cases = {
      {L"", ""},
      {L"abc", "abc"},
      {L"Orlo游戏", "Orlo\xE6\xB8\xB8\xE6\x88\x8F"},
      {L"\u00E4", "\xC3\xA4"},
      {L"\U0001F600", "\xF0\x9F\x98\x80"},
      {L"\u07FF\u0800\uFFFF", "\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WideToAnsi(c.wide), c.narrow);
    EXPECT_EQ(AnsiToWide(c.narrow), c.wide);
  }
}

TEST(ConversionTest, ReplacesWhatCannotBeConverted) {
  // Each broken sequence becomes one U+FFFD and decoding goes on after it.
  struct Case {
    std::string narrow;
    std::wstring wide;
  };
  const std::vector<Case> cases = {
      {"\xFF", L"\uFFFD"},
      {"a\xC3(b", L"a\uFFFD(b"},                          // missing continuation
      {"\xC0\xAF", L"\uFFFD\uFFFD"},                      // overlong form
      {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
      {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xE6\xB8", L"\uFFFD"},                            // cut off at the end
      {"\x80x", L"\uFFFDx"},                              // stray continuation byte
  };
  for (const auto& c : cases) EXPECT_EQ(AnsiToWide(c.narrow), c.wide) << c.narrow;

  EXPECT_EQ(WideToAnsi(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
  // Only a 32-bit wchar_t reaches beyond U+10FFFF.
  if constexpr (sizeof(wchar_t) == 4) {
    EXPECT_EQ(WideToAnsi(std::wstring(1, static_cast<wchar_t>(0x110000))), "\xEF\xBF\xBD");
  }
  // A UTF-16 surrogate pair is the one character it denotes.
  const std::wstring pair = {static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)};
  EXPECT_EQ(WideToAnsi(pair), "\xF0\x9F\x98\x80");
}

TEST(ConversionTest, StopsAtTheFirstNul) {
  EXPECT_EQ(WideToAnsi(std::wstring(L"ab\0cd", 5)), "ab");
  EXPECT_EQ(AnsiToWide(std::string("ab\0cd", 5)), L"ab");
}

TEST(ConversionTest, PointerFormsRefuseNull) {
  std::string narrow = "kept";
  std::wstring wide = L"kept";
  EXPECT_FALSE(WideToAnsi(static_cast<const wchar_t*>(nullptr), narrow));
  EXPECT_FALSE(AnsiToWide(static_cast<const char*>(nullptr), wide));
  EXPECT_EQ(narrow, "kept");
  EXPECT_EQ(wide, L"kept");
  EXPECT_TRUE(WideToAnsi(L"游", narrow));
  EXPECT_EQ(narrow, "\xE6\xB8\xB8");
  EXPECT_TRUE(AnsiToWide("\xE6\xB8\xB8", wide));
  EXPECT_EQ(wide, L"游");
}

TEST(DigestToHexTest, LowerCaseHighHalfFirst) {
  const std::array<std::uint8_t, 16> digest = {0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04,
                                               0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e};
  EXPECT_EQ(DigestToHex(digest), L"d41d8cd98f00b204e9800998ecf8427e");
}

TEST(UrlEncodeTest, KeepsOnlyLettersDigitsAndSixMarks) {
  struct Case {
    std::string text, expected;
  };
  const std::vector<Case> cases = {
      {"a b", "a%20b"},
      {"\xE4", "%e4"},
      {"-_.", "%2d%5f%2e"},
      {"~!*()'", "~!*()'"},
      {"AZaz09", "AZaz09"},
      {"&=?/:#%+", "%26%3d%3f%2f%3a%23%25%2b"},
      {std::string("\0\x7f", 2), "%00%7f"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlEncode(c.text), c.expected) << c.text;
}

TEST(UrlDecodeTest, DecodesOnlyCompleteEscapes) {
  struct Case {
    std::string text, expected;
  };
  const std::vector<Case> cases = {
      {"100%", "100%"}, {"%4", "%4"},           {"%41b", "Ab"},
      {"a+b", "a b"},   {"%e4%E4", "\xE4\xE4"}, {"%zz", "%zz"},
      {"%%41", "%A"},   {"%4g", "%4g"},         {"http%3A%2F%2Fx", "http://x"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlDecode(c.text), c.expected) << c.text;
}

TEST(UrlEncodeTest, DecodeUndoesEncodeForEveryByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(UrlDecode(UrlEncode(all)), all);
}

TEST(GetQueryValueTest, PlainFirstSubstringMatch) {
  struct Case {
    std::wstring name, text, expected;
  };
  const std::vector<Case> cases = {
      {L"id", L"uid=7&id=9", L"7"},
      {L"wd_server", L"http://h/p?wd_entergame=1&wd_server=12&x=1", L"12"},
      {L"forward", L"http://h/?a=1&forward=http%3A%2F%2Fx", L"http%3A%2F%2Fx"},
      {L"a", L"?a=", L""},
      {L"missing", L"?a=1", L""},
      {L"A", L"?a=1", L""},
      {L"a", L"a=1&a=2", L"1"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetQueryValue(c.name, c.text), c.expected);
}

TEST(FormatLocalTimeTest, FormatsLocalTime) {
  const std::time_t t = 1766050000;
  std::tm local{};
#ifdef _WIN32
  const __time64_t moment = t;
  _localtime64_s(&local, &moment);
#else
  localtime_r(&t, &local);
#endif
  char expected[64];
  std::strftime(expected, sizeof expected, "%Y-%m-%d %H:%M:%S", &local);
  EXPECT_EQ(WideToAnsi(FormatLocalTime(L"%Y-%m-%d %H:%M:%S", t)), expected);

  const std::string digits = WideToAnsi(FormatLocalTime(L"%Y%m%d%H%M%S", t));
  EXPECT_TRUE(apptest::HasShape(digits, "##############")) << digits;
  EXPECT_EQ(FormatLocalTime(L"%Y-%m-%d", t).size(), 10u);
}

TEST(FormatLocalTimeTest, EmptyWhenNullOrTooLong) {
  EXPECT_EQ(FormatLocalTime(nullptr, 0), L"");
  EXPECT_EQ(FormatLocalTime(std::wstring(200, L'x').c_str(), 0), L"");
  EXPECT_EQ(FormatLocalTime(std::wstring(127, L'x').c_str(), 0), std::wstring(127, L'x'));
}

TEST(NewGuidTextTest, UpperCaseHexWithDashes) {
  const std::string guid = WideToAnsi(NewGuidText());
  EXPECT_TRUE(apptest::HasShape(guid, "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX")) << guid;
  EXPECT_EQ(EraseAll(NewGuidText(), L"-").size(), 32u);
}

TEST(NewGuidTextTest, DistinctAcrossThreads) {
  constexpr int kThreads = 4;
  constexpr int kEach = 200;
  std::vector<std::vector<std::wstring>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&made, t] {
      for (int i = 0; i < kEach; ++i) made[t].push_back(NewGuidText());
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::wstring> all;
  for (const auto& list : made) {
    for (const auto& g : list) {
      EXPECT_EQ(g.size(), 36u);
      all.insert(g);
    }
  }
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace app
