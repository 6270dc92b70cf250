/*
 * Tests a parsed address against the deployment's hosts and against the ways of writing this
 * machine's own address. The host rules end in IsOnHost, which parses the deployment value with
 * the same parser as the address and then compares port and host. IsThisMachine looks at the host
 * alone, through the IPv4 and IPv6 readers that turn its text into bytes. MayDivertNewWindow joins
 * both kinds of test. No state is kept between calls.
 */
#include "app/url_rules.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace app {
namespace {

using Ipv4 = std::array<std::uint8_t, 4>;
using Ipv6 = std::array<std::uint8_t, 16>;

// Dotted decimal, as curl writes every IPv4 address it recognises.
std::optional<Ipv4> ParseIpv4(std::wstring_view text) {
  Ipv4 bytes{};
  std::size_t part = 0;
  // -1 means that the current part has no digit yet, which is how "1..2", a leading dot and a
  // trailing dot are refused. Testing the limit of 255 after each digit also keeps a long run of
  // digits from overflowing.
  int value = -1;
  for (const wchar_t c : text) {
    if (c == L'.') {
      if (value < 0 || part == 3) return std::nullopt;
      bytes[part++] = static_cast<std::uint8_t>(value);
      value = -1;
      continue;
    }
    if (c < L'0' || c > L'9') return std::nullopt;
    value = (value < 0 ? 0 : value * 10) + (c - L'0');
    if (value > 255) return std::nullopt;
  }
  if (value < 0 || part != 3) return std::nullopt;
  bytes[3] = static_cast<std::uint8_t>(value);
  return bytes;
}

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// The inside of a bracketed IPv6 host: hexadecimal groups, at most one
// "::", and optionally an IPv4 address as the last 32 bits.
std::optional<Ipv6> ParseIpv6(std::wstring_view text) {
  std::array<std::uint16_t, 8> groups{};
  std::size_t count = 0;
  // The number of groups read before "::", which is where the missing zero groups belong.
  std::optional<std::size_t> gap;
  std::size_t i = 0;
  // A leading "::" is taken here because the loop refuses an empty group. For "::" alone the loop
  // does not run and all bytes stay zero.
  if (text.starts_with(L"::")) {
    gap = 0;
    i = 2;
  }
  while (i < text.size()) {
    const std::size_t colon = text.find(L':', i);
    const std::wstring_view token =
        text.substr(i, colon == std::wstring_view::npos ? std::wstring_view::npos : colon - i);
    if (token.find(L'.') != std::wstring_view::npos) {
      const std::optional<Ipv4> v4 = ParseIpv4(token);
      // The IPv4 form must be the last token and fills two groups, so at most six may come before
      // it.
      if (!v4 || colon != std::wstring_view::npos || count > 6) return std::nullopt;
      groups[count++] = static_cast<std::uint16_t>((*v4)[0] << 8 | (*v4)[1]);
      groups[count++] = static_cast<std::uint16_t>((*v4)[2] << 8 | (*v4)[3]);
      break;
    }
    if (token.empty() || token.size() > 4 || count == 8) return std::nullopt;
    std::uint16_t group = 0;
    for (const wchar_t c : token) {
      const int digit = HexDigit(c);
      if (digit < 0) return std::nullopt;
      group = static_cast<std::uint16_t>(group << 4 | digit);
    }
    groups[count++] = group;
    if (colon == std::wstring_view::npos) break;
    i = colon + 1;
    if (i < text.size() && text[i] == L':') {
      if (gap) return std::nullopt;
      gap = count;
      ++i;
    } else if (i == text.size()) {
      // A single colon at the end promises a group that is not there. "1::" does not come here:
      // the branch above steps past its second colon and the loop ends.
      return std::nullopt;
    }
  }
  // "::" has to stand for at least one group, so seven is the most that may be written beside it;
  // without it all eight are needed.
  if (gap ? count > 7 : count != 8) return std::nullopt;
  Ipv6 bytes{};
  const std::size_t tail = gap ? count - *gap : 0;
  for (std::size_t g = 0; g < count; ++g) {
    // Groups after the gap are moved to the end. In "fe80::1:2" count is 3, the gap 1 and the tail
    // 2, so groups 1 and 2 land at 6 and 7 and the zeros between remain.
    const std::size_t at = gap && g >= *gap ? 8 - tail + (g - *gap) : g;
    bytes[2 * at] = static_cast<std::uint8_t>(groups[g] >> 8);
    bytes[2 * at + 1] = static_cast<std::uint8_t>(groups[g] & 0xFF);
  }
  return bytes;
}

std::optional<Ipv6> BracketedIpv6(std::wstring_view host) {
  if (host.size() < 3 || host.front() != L'[' || host.back() != L']') return std::nullopt;
  return ParseIpv6(host.substr(1, host.size() - 2));
}

// "this host on this network" (0.0.0.0/8) and loopback (127.0.0.0/8): a
// connection to either reaches this machine.
bool IsThisMachineIpv4(const Ipv4& address) { return address[0] == 127 || address[0] == 0; }

bool IsThisMachineIpv6(const Ipv6& address) {
  for (std::size_t i = 0; i < 10; ++i) {
    if (address[i] != 0) return false;
  }
  const bool mapped = address[10] == 0xFF && address[11] == 0xFF;
  const bool compatible = address[10] == 0 && address[11] == 0;
  if (!mapped && !compatible) return false;
  // ::, ::1 and the IPv4-compatible forms share the zero prefix.
  const Ipv4 v4{address[12], address[13], address[14], address[15]};
  return IsThisMachineIpv4(v4);
}

bool SameHost(std::wstring_view a, std::wstring_view b) {
  if (a == b) return true;
  const std::optional<Ipv6> left = BracketedIpv6(a);
  const std::optional<Ipv6> right = BracketedIpv6(b);
  // Comparing bytes makes "[::1]" equal to "[0:0:0:0:0:0:0:1]". Two differing texts that are not
  // both IPv6 do not match.
  return left && right && *left == *right;
}

bool IsWebPath(const ParsedUrl& url, const std::wstring& host, std::wstring_view path) {
  return url.IsWeb() && IsOnHost(url, host) && url.path == path;
}

}  // namespace

bool IsOnHost(const ParsedUrl& url, std::wstring_view host) {
  if (!url.IsWeb() || host.empty()) return false;
  // The value read the same way as the address: only a bare host and port
  // give back the path "/" and nothing else.
  const std::optional<ParsedUrl> value = ParsedUrl::Parse(L"http://" + std::wstring(host) + L"/");
  if (!value || !value->IsWeb() || value->path != L"/" || value->hasQuery || value->hasFragment) {
    return false;
  }
  // The value was parsed as http, so its own default would be 80 even for an https address. A
  // value without a port therefore takes the default of the address's scheme, 443 for https, while
  // an explicit ":80" does not match https on 443.
  const int port = value->explicitPort ? value->port : DefaultPort(url.scheme);
  return url.port == port && SameHost(url.host, value->host);
}

bool IsOnDeploymentHost(const ParsedUrl& url, const Deployment& d) {
  for (const std::wstring* host : {&d.WebHost, &d.LoginHost, &d.GameListHost, &d.DownloadHost,
                                   &d.StatisticsHost, &d.UnionStatisticsHost, &d.WeChatHost}) {
    // A host left empty in the deployment matches nothing, as IsOnHost refuses it.
    if (IsOnHost(url, *host)) return true;
  }
  return false;
}

bool IsAccountSignIn(const ParsedUrl& url, const Deployment& d) {
  return url.hasQuery &&
         (IsWebPath(url, d.LoginHost, L"/qq") || IsWebPath(url, d.LoginHost, L"/weibo"));
}

bool IsWeChatSignIn(const ParsedUrl& url, const Deployment& d) {
  return url.IsWeb() && url.path.starts_with(L"/connect/qrconnect") && IsOnHost(url, d.WeChatHost);
}

bool IsGameListRedirect(const ParsedUrl& url, const Deployment& d) {
  return url.hasQuery && IsWebPath(url, d.GameListHost, L"/server/wan/");
}

bool HasMarker(const ParsedUrl& url, std::wstring_view key) {
  // Only the first parameter with this key counts, and its value is compared undecoded: "k=0&k=1"
  // is no match. A missing key gives an empty optional, which is unequal to "1".
  return url.IsWeb() && url.QueryValue(key) == L"1";
}

bool IsForwardTarget(const ParsedUrl& url, const Deployment& d) {
  return url.IsWeb() && IsOnDeploymentHost(url, d);
}

bool IsThisMachine(const ParsedUrl& url) {
  std::wstring_view host = url.host;
  if (const std::optional<Ipv6> v6 = BracketedIpv6(host)) return IsThisMachineIpv6(*v6);
  // The page engine reads "127.0.0.1." and "localhost." as the names
  // without the final dot.
  if (host.ends_with(L'.')) host.remove_suffix(1);
  // The dot in the suffix keeps a name such as "mylocalhost" from matching.
  if (host == L"localhost" || host.ends_with(L".localhost")) return true;
  if (url.host.ends_with(L'.')) {
    // curl leaves a number spelt with a final dot as it is: read it again
    // without, so "0x7f.1." is seen as 127.0.0.1.
    const std::optional<ParsedUrl> bare = ParsedUrl::Parse(L"http://" + std::wstring(host) + L"/");
    // Recursing only when the host has changed keeps the same text from being tested again without
    // end.
    if (bare && bare->host != url.host && bare->IsWeb()) return IsThisMachine(*bare);
  }
  const std::optional<Ipv4> v4 = ParseIpv4(host);
  return v4 && IsThisMachineIpv4(*v4);
}

bool MayDivertNewWindow(const ParsedUrl& url, const Deployment& d) {
  return url.IsWeb() && (!IsThisMachine(url) || IsOnDeploymentHost(url, d));
}

}  // namespace app
