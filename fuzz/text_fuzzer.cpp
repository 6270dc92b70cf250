// Any bytes through the text and URL utilities: conversions round-trip,
// encoding and decoding are inverse, splitting loses nothing, a query value
// found is really in the text, and reading an integer agrees with a stream.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>

#include "app/text.h"

namespace {

// Aborting is how a broken rule reaches the fuzzer: the run ends as a crash, and the input that
// caused it is kept.
void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// Code points a string of wide text may hold, from the fuzzer's bytes.
std::wstring WideFrom(FuzzedDataProvider& input, std::size_t maxLength) {
  // The result may be shorter than the length drawn, since the loop stops once the input is used
  // up. One character in four classes is picked each time: ASCII including NUL, the rest of the
  // 16-bit range including surrogate halves, the higher planes, and any 32-bit value, negative
  // ones too.
  std::wstring text;
  const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(0, maxLength);
  for (std::size_t i = 0; i < length && input.remaining_bytes() > 0; ++i) {
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
        text += static_cast<wchar_t>(input.ConsumeIntegralInRange<int>(0, 0x7F));
        break;
      case 1:
        text += static_cast<wchar_t>(input.ConsumeIntegralInRange<int>(0x80, 0xFFFF));
        break;
      case 2:
        text += static_cast<wchar_t>(input.ConsumeIntegralInRange<int>(0x10000, 0x10FFFF));
        break;
      default:
        text += static_cast<wchar_t>(input.ConsumeIntegral<std::int32_t>());
        break;
    }
  }
  return text;
}

// Zero is refused along with surrogates and out-of-range values, because the conversions stop at
// the first NUL and so can never produce one.
bool IsEncodable(wchar_t c) { return c > 0 && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

void CheckConversions(const std::string& bytes, const std::wstring& wide) {
  // UTF-8 to wide and back is stable, and exact for valid text.
  const std::wstring decoded = app::AnsiToWide(bytes);
  for (const wchar_t c : decoded) Check(IsEncodable(c), "AnsiToWide made a non-character");
  const std::string again = app::WideToAnsi(decoded);
  // The bytes themselves may change on the way, as malformed ones decode to U+FFFD, but the second
  // decoding has to give the same text as the first.
  Check(app::AnsiToWide(again) == decoded, "UTF-8 text does not survive a round trip");
  // Without a NUL, find gives npos and substr keeps the whole string.
  const std::string upToNul = bytes.substr(0, bytes.find('\0'));
  // U+FFFD may stand for malformed bytes or may have been in the input itself. The two can't be
  // told apart here, so the exact comparison is left out for both.
  if (decoded.find(L'\xFFFD') == std::wstring::npos) {
    Check(again == upToNul, "valid UTF-8 changed in a round trip");
  }

  // Wide text of characters only survives exactly; anything else becomes U+FFFD.
  const std::string encoded = app::WideToAnsi(wide);
  const std::wstring back = app::AnsiToWide(encoded);
  std::wstring expected;
  for (std::size_t i = 0; i < wide.size() && wide[i] != 0; ++i) {
    const wchar_t c = wide[i];
    // A high half followed by a low half counts as one character: D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600. The extra step of i skips the low half. A half without its partner
    // goes to the other branch and becomes U+FFFD.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] <= 0xDFFF) {
      expected += static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00));
      ++i;
    } else {
      expected += IsEncodable(c) ? c : L'\xFFFD';
    }
  }
  Check(back == expected, "wide text does not survive a round trip");

  // The starting value shows that the output is replaced, not appended to, even when the converted
  // text is empty.
  std::string viaPointer = "untouched";
  Check(app::WideToAnsi(wide.c_str(), viaPointer) && viaPointer == encoded,
        "the pointer form of WideToAnsi disagrees");
  std::wstring wideViaPointer = L"untouched";
  Check(app::AnsiToWide(bytes.c_str(), wideViaPointer) && wideViaPointer == decoded,
        "the pointer form of AnsiToWide disagrees");
  // viaPointer still holds the result of the call above, so a failed call that cleared or
  // overwrote it would show.
  Check(!app::WideToAnsi(nullptr, viaPointer) && viaPointer == encoded,
        "a null input changed the output");
}

// These are the only bytes UrlEncode may leave bare. The set has no '-', '_', '.' or space, so
// each of those has to come out as an escape.
bool IsUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '~' ||
         c == '!' || c == '*' || c == '(' || c == ')' || c == '\'';
}

void CheckUrlCoding(const std::string& bytes) {
  const std::string encoded = app::UrlEncode(bytes);
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(encoded[i]);
    if (c == '%') {
      // Both digits must lie inside the text: with '%' at index 3, the size has to be at least 6.
      Check(i + 2 < encoded.size(), "an escape runs off the end");
      const std::string hex = encoded.substr(i + 1, 2);
      Check(hex.find_first_not_of("0123456789abcdef") == std::string::npos,
            "an escape is not two lower-case hex digits");
      i += 2;
    } else {
      Check(IsUnreserved(c), "UrlEncode left a reserved byte");
    }
  }
  Check(app::UrlDecode(encoded) == bytes, "UrlDecode does not undo UrlEncode");
  // Here the raw input is decoded, which may hold broken escapes, so only the size can be
  // predicted.
  const std::string decoded = app::UrlDecode(bytes);
  Check(decoded.size() <= bytes.size(), "UrlDecode grew the text");
}

void CheckSplitAndErase(wchar_t delimiter, const std::wstring& text, const std::wstring& pattern) {
  const auto parts = app::SplitString(delimiter, text);
  std::wstring joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += delimiter;
    joined += parts[i];
  }
  std::wstring expected = text;
  // One trailing delimiter is dropped, not all of them: with ',' the text "a,b,," must give "a",
  // "b" and an empty piece, which join to "a,b,".
  if (!expected.empty() && expected.back() == delimiter) expected.pop_back();
  Check(joined == expected, "SplitString lost or added text");
  for (const auto& part : parts) {
    Check(part.find(delimiter) == std::wstring::npos, "a piece holds the delimiter");
  }

  const std::wstring erased = app::EraseAll(text, pattern);
  // The empty pattern needs its own case, as the remainder below would divide by zero.
  if (pattern.empty()) {
    Check(erased == text, "erasing nothing changed the text");
  } else {
    // The size comparison comes first so that the unsigned subtraction can't wrap. Taking a
    // 3-character pattern out of 10 characters may leave 10, 7, 4 or 1.
    Check(erased.size() <= text.size() && (text.size() - erased.size()) % pattern.size() == 0,
          "EraseAll removed something other than whole patterns");
  }
  const std::string narrow = app::WideToAnsi(text);
  const std::string narrowPattern = app::WideToAnsi(pattern);
  const std::string narrowErased = app::EraseAll(narrow, narrowPattern);
  // Only growth is checked here: a pattern that starts with NUL becomes empty when narrowed, so
  // its length is no use as a divisor.
  Check(narrowErased.size() <= narrow.size(), "the narrow EraseAll grew the text");
}

void CheckToInt(const std::wstring& text) {
  const std::int32_t value = app::ToInt(text);
  std::wistringstream stream(text);
  long long wide = 0;
  stream >> wide;
  std::int32_t expected = 0;
  // A stream that finds no number leaves 0 and fails, so 0 is expected. One that overflows also
  // fails but stores the largest or smallest long long, which is not 0 and still has to be
  // clamped. "3000000000" reads without failing and is expected as 2147483647.
  if (!stream.fail() || wide != 0) {
    // A stream of a long long reads the same digits; clamp as an int would.
    expected = wide > INT32_MAX ? INT32_MAX : (wide < INT32_MIN ? INT32_MIN : wide);
  }
  if (value != expected) {
    std::fprintf(stderr, "ToInt gave %d, the stream %d\n", value, expected);
    std::abort();
  }
}

void CheckQuery(const std::wstring& name, const std::wstring& text) {
  const std::wstring value = app::GetQueryValue(name, text);
  // The first place where the name and "=" stand together counts, even inside a longer name: "b"
  // in "ab=1&b=2" is expected to give "1".
  const std::wstring needle = name + L"=";
  const auto at = text.find(needle);
  if (at == std::wstring::npos) {
    Check(value.empty(), "a value for a name that is not there");
    return;
  }
  const std::wstring rest = text.substr(at + needle.size());
  // With no '&' left, the value runs to the end of the text.
  Check(rest.substr(0, rest.find(L'&')) == value, "the value is not the text up to the next &");
}

void CheckSmallHelpers(FuzzedDataProvider& input, const std::wstring& text) {
  const std::wstring path = app::EnsureTrailingBackslash(text);
  if (text.empty()) {
    Check(path.empty(), "an empty path gained a separator");
  } else {
    // The size limit also lets a text that already ends in the separator come back unchanged.
    Check(path.back() == app::kPathSeparator && path.starts_with(text) &&
              path.size() <= text.size() + 1,
          "EnsureTrailingBackslash did more than add one separator");
  }

  std::array<std::uint8_t, 16> digest{};
  for (auto& byte : digest) byte = input.ConsumeIntegral<std::uint8_t>();
  const std::wstring hex = app::DigestToHex(std::span<const std::uint8_t, 16>(digest));
  Check(hex.size() == 32, "a digest is not 32 digits");
  for (std::size_t i = 0; i < 16; ++i) {
    const std::wstring pair = hex.substr(i * 2, 2);
    Check(pair.find_first_not_of(L"0123456789abcdef") == std::wstring::npos,
          "a digest digit is not lower-case hex");
    // Reading each pair back proves the order of the bytes and of the two digits within each: 0x1f
    // must be "1f", not "f1".
    Check(std::wcstoul(pair.c_str(), nullptr, 16) == digest[i], "a digest byte is wrong");
  }

  // The time may be any 64-bit value, far outside real dates, and the pattern is arbitrary text,
  // so odd format specifiers are tried as well.
  const std::time_t when = input.ConsumeIntegral<std::int64_t>();
  const std::wstring formatted = app::FormatLocalTime(text.c_str(), when);
  Check(formatted.size() <= 127, "a formatted time is longer than allowed");
  Check(app::FormatLocalTime(nullptr, when).empty(), "a null pattern gave text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string bytes = input.ConsumeRandomLengthString(512);
  const std::wstring wide = WideFrom(input, 128);
  const std::wstring name = WideFrom(input, 8);
  // Starting at 1 keeps NUL from being a delimiter.
  const wchar_t delimiter = static_cast<wchar_t>(input.ConsumeIntegralInRange<int>(1, 0x7F));

  CheckConversions(bytes, wide);
  CheckUrlCoding(bytes);
  // This text holds valid characters only and no NUL, while wide may hold NUL, lone surrogates and
  // out-of-range values. That is why the splitting and query checks run on both. The short name
  // doubles as erase pattern and query name.
  const std::wstring text = app::AnsiToWide(bytes);
  CheckSplitAndErase(delimiter, text, name);
  CheckSplitAndErase(delimiter, wide, name);
  CheckToInt(text);
  CheckQuery(name, text);
  CheckQuery(name, wide);
  // This check draws its digest and time from what is left of the input, so the order of the draws
  // decides what a saved input means.
  CheckSmallHelpers(input, wide);
  return 0;
}
