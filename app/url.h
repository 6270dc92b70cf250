// One address, parsed once by libcurl's URL parser: scheme, host, port, path,
// query and fragment. Every address rule of the launcher works on these parts,
// never on the address text, since a page chooses that text.
//
// The page engine reads addresses by the WHATWG rules, curl by RFC 3986; the
// two disagree on a few spellings, so those are refused outright rather than
// read one way here and loaded another way there: user information
// ("a@host"), a backslash before the query, control characters, a host that
// is not plain ASCII after decoding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace app {

struct ParsedUrl {
  std::wstring scheme;  // Lower case: "http".
  // Lower case; an IPv6 address in brackets ("[::1]"), an IPv4 address as
  // curl normalises it (dotted decimal). Empty when the scheme has none.
  std::wstring host;
  // The explicit port, else the scheme's default; 0 when neither is known.
  int port = 0;
  bool explicitPort = false;
  std::wstring path;  // "/" at least for http and https.
  bool hasQuery = false;
  std::wstring query;  // Without "?"; as written.
  bool hasFragment = false;
  std::wstring fragment;  // Without "#"; as written.

  // Parses `text`; nothing when it is no absolute address or is written in
  // one of the refused spellings above.
  static std::optional<ParsedUrl> Parse(std::wstring_view text);

  // http or https, with a host.
  bool IsWeb() const;

  // The address for handing to an outside program: scheme and host in lower
  // case, the port only when it is not the scheme's default, blanks as %20
  // and quotation marks as %22. It parses back to the same parts.
  std::wstring Normalised() const;

  // The value of the first query parameter whose key is exactly `key`
  // (parameters split on "&", the key before the first "="), as written;
  // nothing when there is no such parameter. A parameter without "=" has no
  // value and is passed over.
  std::optional<std::wstring> QueryValue(std::wstring_view key) const;

  // Everything from the value of the first parameter `key` to the end of the
  // address (the further parameters and the fragment included); nothing
  // when there is no such key.
  std::optional<std::wstring> QueryValueToEnd(std::wstring_view key) const;
};

// The default port of a scheme: 80 for http, 443 for https, 0 otherwise.
int DefaultPort(std::wstring_view scheme);

}  // namespace app
