/*
 * Converts, splits, searches and encodes short texts. NewGuidText is the one function here that
 * keeps something between calls: the last GUID, behind a lock. Both EraseAll forms share one
 * template, and the pointer forms of WideToAnsi and AnsiToWide test for null before they call the
 * view forms. UrlEncode and UrlDecode work byte by byte and do not check that the bytes are UTF-8.
 */
#include "app/text.h"

#include <array>
#include <cstdio>
#include <cwchar>
#include <locale>
#include <mutex>
#include <sstream>

#include "platform/local_time.h"
#include "platform/random.h"
#include "platform/utf8.h"

namespace app {

namespace {

// The -1 for any other character is what UrlDecode tests before it combines two digits.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

template <typename String>
String EraseAllImpl(String text, const String& pattern) {
  if (pattern.empty()) return text;
  // The search resumes at the cut and does not step back, so a match formed across it stays:
  // "aabb" without "ab" gives "ab".
  for (auto pos = text.find(pattern); pos != String::npos; pos = text.find(pattern, pos)) {
    text.erase(pos, pattern.size());
  }
  return text;
}

}  // namespace

std::wstring FormatLocalTime(const wchar_t* pattern, std::time_t t) {
  if (pattern == nullptr) return {};
  std::tm local{};
  if (!platform::ToLocalTime(t, local)) return {};
  std::array<wchar_t, 128> buffer{};
  const std::size_t n = std::wcsftime(buffer.data(), buffer.size(), pattern, &local);
  // wcsftime gives 0 when text and terminator do not fit, leaving the buffer unusable, and also
  // when the pattern yields no text.
  if (n == 0) return {};
  return std::wstring(buffer.data(), n);
}

std::wstring NewGuidText() {
  // One process-wide buffer, as the last GUID made is the answer when no new
  // one can be made; the lock keeps concurrent callers from tearing it.
  static std::mutex lock;
  static std::wstring last;

  std::array<std::uint8_t, 16> bytes{};
  const bool made = platform::FillRandom(bytes);
  // The random bytes are drawn before locking; from here the lock covers both the fallback read
  // and the later write of the shared text.
  const std::lock_guard guard(lock);
  if (!made) return last;

  // A version 4 (random) GUID in its variant 1 layout.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  // Keeps the low six bits and sets the top two to 10: 0xFF becomes 0xBF, so the fourth group
  // starts with 8, 9, A or B.
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  std::array<wchar_t, 128> buffer{};
  std::swprintf(buffer.data(), buffer.size(),
                L"%.2X%.2X%.2X%.2X-%.2X%.2X-%.2X%.2X-%.2X%.2X-%.2X%.2X%.2X%.2X%.2X%.2X", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  last = buffer.data();
  return last;
}

std::wstring EraseAll(std::wstring text, const std::wstring& pattern) {
  return EraseAllImpl(std::move(text), pattern);
}

std::string EraseAll(std::string text, const std::string& pattern) {
  return EraseAllImpl(std::move(text), pattern);
}

std::vector<std::wstring> SplitString(wchar_t delimiter, const std::wstring& text) {
  std::vector<std::wstring> parts;
  std::size_t start = 0;
  for (auto pos = text.find(delimiter, start); pos != std::wstring::npos;
       pos = text.find(delimiter, start)) {
    parts.push_back(text.substr(start, pos - start));
    start = pos + 1;
  }
  // After a final delimiter `start` equals the size and no empty last part is added: in "a," the
  // comma at 1 moves it to 2.
  if (start < text.size()) parts.push_back(text.substr(start));
  return parts;
}

std::int32_t ToInt(const std::wstring& text) {
  std::wistringstream stream(text);
  // The global locale could accept digit grouping; with the classic one "1,234" stops at the comma
  // and gives 1.
  stream.imbue(std::locale::classic());
  int value = 0;
  // The stream state needs no check, as a failed extraction stores 0 and an overflowing one the
  // nearest limit.
  stream >> value;
  return value;
}

std::wstring EnsureTrailingBackslash(std::wstring path) {
  if (!path.empty() && path.back() != kPathSeparator) path += kPathSeparator;
  return path;
}

std::string WideToAnsi(std::wstring_view text) {
  return platform::WideToUtf8(text.substr(0, text.find(L'\0')));
}

std::wstring AnsiToWide(std::string_view text) {
  return platform::Utf8ToWide(text.substr(0, text.find('\0')));
}

bool WideToAnsi(const wchar_t* text, std::string& out) {
  if (text == nullptr) return false;
  out = WideToAnsi(std::wstring_view(text));
  return true;
}

bool AnsiToWide(const char* text, std::wstring& out) {
  if (text == nullptr) return false;
  out = AnsiToWide(std::string_view(text));
  return true;
}

std::wstring DigestToHex(std::span<const std::uint8_t, 16> digest) {
  static constexpr wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring out;
  out.reserve(32);
  for (const std::uint8_t b : digest) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

std::string UrlEncode(const std::string& text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    // Where char is signed, a byte from 0x80 up would be negative and index outside the digits;
    // 0xE9 must give 14 and 9, "%e9".
    const auto b = static_cast<std::uint8_t>(ch);
    const bool keep = (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') ||
                      b == '~' || b == '!' || b == '*' || b == '(' || b == ')' || b == '\'';
    if (keep) {
      out += ch;
    } else {
      out += '%';
      out += kDigits[b >> 4];
      out += kDigits[b & 0x0F];
    }
  }
  return out;
}

std::string UrlDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '+') {
      out += ' ';
    } else if (ch == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      // Passes the two digits; the loop's own step passes the "%". Output is not read again, so
      // "%2541" gives "%41", not "A".
      i += 2;
    } else {
      out += ch;
    }
  }
  return out;
}

std::wstring GetQueryValue(const std::wstring& name, const std::wstring& text) {
  const std::wstring key = name + L"=";
  const auto pos = text.find(key);
  if (pos == std::wstring::npos) return {};
  std::wstring value = text.substr(pos + key.size());
  const auto amp = value.find(L'&');
  if (amp != std::wstring::npos) value.resize(amp);
  return value;
}

}  // namespace app
