#include "app/url.h"

#include <curl/curl.h>

#include <memory>

#include "app/text.h"

namespace app {
namespace {

struct UrlHandleDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

// Newer libcurl reports an empty query or fragment ("/qq?") as missing
// unless asked; older ones always report it.
#ifdef CURLU_GET_EMPTY
constexpr unsigned kGetEmpty = CURLU_GET_EMPTY;
#else
constexpr unsigned kGetEmpty = 0;
#endif

std::optional<std::string> Part(CURLU* handle, CURLUPart part, unsigned flags) {
  char* raw = nullptr;
  const CURLUcode code = curl_url_get(handle, part, &raw, flags);
  const CurlText text(raw);
  if (code != CURLUE_OK || !text) return std::nullopt;
  return std::string(text.get());
}

std::wstring AsciiLower(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (const char c : text) {
    out += static_cast<wchar_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return out;
}

// Text the two URL readers may split differently: control characters
// anywhere (the page engine drops tabs and line breaks, curl refuses them),
// blanks at either end (the engine drops them), and a backslash before the
// query (the engine reads it as "/", curl as an ordinary character, so
// "http://evil\@portal/" has two different hosts).
bool HasAmbiguousText(std::wstring_view text) {
  if (text.empty() || text.front() == L' ' || text.back() == L' ') return true;
  bool beforeQuery = true;
  for (const wchar_t c : text) {
    if (c < 0x20 || c == 0x7F) return true;
    if (c == L'?' || c == L'#') beforeQuery = false;
    if (c == L'\\' && beforeQuery) return true;
  }
  return false;
}

// A host name of letters, digits, dots, dashes and underscores, or an IPv6
// address in brackets (curl has checked its inside).
bool IsPlainHost(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') return host.size() > 2 && host.back() == ']';
  for (const char c : host) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    if (!plain) return false;
  }
  return true;
}

int ToPort(const std::string& text) {
  int port = 0;
  for (const char c : text) {
    if (c < '0' || c > '9' || port > 65535) return -1;
    port = port * 10 + (c - '0');
  }
  return port <= 65535 ? port : -1;
}

// Blanks and quotation marks percent-encoded, so that the address is one
// unmistakable word to whatever program receives it.
std::wstring EncodeForArgument(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (const wchar_t c : text) {
    if (c == L' ') {
      out += L"%20";
    } else if (c == L'"') {
      out += L"%22";
    } else {
      out += c;
    }
  }
  return out;
}

// Where the value of the first parameter written `key`=value lies in `query`.
struct ValueSpan {
  std::size_t start;
  std::size_t end;
};

std::optional<ValueSpan> FindValue(std::wstring_view query, bool hasQuery, std::wstring_view key) {
  if (!hasQuery || key.empty()) return std::nullopt;
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find(L'&', start);
    if (end == std::wstring_view::npos) end = query.size();
    const std::wstring_view parameter = query.substr(start, end - start);
    const std::size_t equals = parameter.find(L'=');
    if (equals != std::wstring_view::npos && parameter.substr(0, equals) == key) {
      return ValueSpan{start + equals + 1, end};
    }
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

int DefaultPort(std::wstring_view scheme) {
  if (scheme == L"http") return 80;
  if (scheme == L"https") return 443;
  return 0;
}

std::optional<ParsedUrl> ParsedUrl::Parse(std::wstring_view text) {
  if (HasAmbiguousText(text)) return std::nullopt;
  const UrlHandle handle(curl_url());
  if (!handle) return std::nullopt;
  const std::string utf8 = WideToAnsi(text);
  const unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_DISALLOW_USER | CURLU_ALLOW_SPACE;
  if (curl_url_set(handle.get(), CURLUPART_URL, utf8.c_str(), flags) != CURLUE_OK) {
    return std::nullopt;
  }
  CURLU* const h = handle.get();
  // An interface name belongs to this machine's network set-up, not to a page.
  if (Part(h, CURLUPART_ZONEID, 0)) return std::nullopt;

  ParsedUrl url;
  const std::optional<std::string> scheme = Part(h, CURLUPART_SCHEME, 0);
  if (!scheme) return std::nullopt;
  url.scheme = AsciiLower(*scheme);
  if (const std::optional<std::string> host = Part(h, CURLUPART_HOST, 0)) {
    if (!IsPlainHost(*host)) return std::nullopt;
    url.host = AsciiLower(*host);
  }
  if (const std::optional<std::string> port = Part(h, CURLUPART_PORT, CURLU_DEFAULT_PORT)) {
    url.port = ToPort(*port);
    if (url.port < 0) return std::nullopt;
  }
  url.explicitPort = Part(h, CURLUPART_PORT, 0).has_value();
  url.path = AnsiToWide(Part(h, CURLUPART_PATH, 0).value_or(std::string()));
  if (const std::optional<std::string> query = Part(h, CURLUPART_QUERY, kGetEmpty)) {
    url.hasQuery = true;
    url.query = AnsiToWide(*query);
  }
  if (const std::optional<std::string> fragment = Part(h, CURLUPART_FRAGMENT, kGetEmpty)) {
    url.hasFragment = true;
    url.fragment = AnsiToWide(*fragment);
  }
  return url;
}

bool ParsedUrl::IsWeb() const { return (scheme == L"http" || scheme == L"https") && !host.empty(); }

std::wstring ParsedUrl::Normalised() const {
  std::wstring out = scheme + L"://" + host;
  if (explicitPort && port != DefaultPort(scheme)) out += L":" + std::to_wstring(port);
  out += EncodeForArgument(path);
  if (hasQuery) out += L"?" + EncodeForArgument(query);
  if (hasFragment) out += L"#" + EncodeForArgument(fragment);
  return out;
}

std::optional<std::wstring> ParsedUrl::QueryValue(std::wstring_view key) const {
  const std::optional<ValueSpan> span = FindValue(query, hasQuery, key);
  if (!span) return std::nullopt;
  return query.substr(span->start, span->end - span->start);
}

std::optional<std::wstring> ParsedUrl::QueryValueToEnd(std::wstring_view key) const {
  const std::optional<ValueSpan> span = FindValue(query, hasQuery, key);
  if (!span) return std::nullopt;
  std::wstring out = query.substr(span->start);
  if (hasFragment) out += L"#" + fragment;
  return out;
}

}  // namespace app
