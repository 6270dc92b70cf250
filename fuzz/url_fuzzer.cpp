// Any address against any host table: the parser never crashes, what it
// accepts it can write back in a normalised form that reads the same, and
// no address rule matches anything but an http or https address on the
// deployment's hosts, before or after normalising.
//
// The input is the seven host values, each a length byte and its bytes, an
// 8-bit choice of query key, then the address.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/deployment.h"
#include "app/shell_services.h"
#include "app/text.h"
#include "app/url.h"
#include "app/url_rules.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
  }
}

// Host values: mostly real shapes, so the rules get to match, sometimes
// anything at all.
std::wstring HostValue(FuzzedDataProvider& input) {
  static const wchar_t* const kHosts[] = {
      L"localhost:17802",
      L"localhost",
      L"portal.example",
      L"[::1]:17804",
      L"10.0.0.5:8080",
      L"LocalHost:1",
      L"",
      L"a/b",
      L"x@y",
      L"127.0.0.1",
  };
  if (input.ConsumeBool()) {
    return kHosts[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kHosts) - 1)];
  }
  return app::AnsiToWide(input.ConsumeRandomLengthString(32));
}

bool HasUpperAscii(const std::wstring& text) {
  for (const wchar_t c : text) {
    if (c >= L'A' && c <= L'Z') return true;
  }
  return false;
}

// One word for a program's command line, and no spelling the two URL
// readers would split differently.
bool IsPlainArgument(const std::wstring& text) {
  bool beforeQuery = true;
  for (const wchar_t c : text) {
    if (c <= 0x20 || c == 0x7F || c == L'"') return false;
    if (c == L'?' || c == L'#') beforeQuery = false;
    if (c == L'\\' && beforeQuery) return false;
  }
  return true;
}

struct Matches {
  bool account, weChat, gameList, forward, newWindow, thisMachine, deployment;
  bool operator==(const Matches&) const = default;
};

Matches Rules(const app::ParsedUrl& url, const app::Deployment& d) {
  return {app::IsAccountSignIn(url, d),    app::IsWeChatSignIn(url, d),
          app::IsGameListRedirect(url, d), app::IsForwardTarget(url, d),
          app::MayDivertNewWindow(url, d), app::IsThisMachine(url),
          app::IsOnDeploymentHost(url, d)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  app::Deployment d;
  for (std::wstring* host : {&d.WebHost, &d.LoginHost, &d.GameListHost, &d.DownloadHost,
                             &d.StatisticsHost, &d.UnionStatisticsHost, &d.WeChatHost}) {
    *host = HostValue(input);
  }
  static const wchar_t* const kKeys[] = {L"wd_username",    L"wd_entergame", L"wd_server",
                                         L"wd_returnlogin", L"forward",      L""};
  const std::wstring key =
      kKeys[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kKeys) - 1)];
  const std::wstring text = app::AnsiToWide(input.ConsumeRemainingBytesAsString());

  const std::optional<app::ParsedUrl> url = app::ParsedUrl::Parse(text);
  Check(app::BrowserArgument(text).empty() == !(url && url->IsWeb()),
        "an outside program gets something other than a web address");
  if (!url) return 0;
  Check(!url->scheme.empty() && !HasUpperAscii(url->scheme), "the scheme is not lower case");
  Check(!HasUpperAscii(url->host), "the host is not lower case");
  Check(url->port >= 0 && url->port <= 65535, "a port out of range");

  const Matches m = Rules(*url, d);
  if (m.account || m.weChat || m.gameList || m.forward) {
    Check(url->IsWeb() && m.deployment, "a host rule matched off the deployment's hosts");
  }
  if (m.account) {
    Check(url->hasQuery && (url->path == L"/qq" || url->path == L"/weibo") &&
              app::IsOnHost(*url, d.LoginHost),
          "a sign-in page that is none");
  }
  if (m.gameList) {
    Check(url->hasQuery && url->path == L"/server/wan/" && app::IsOnHost(*url, d.GameListHost),
          "a game-list redirect that is none");
  }
  if (m.weChat) Check(url->path.starts_with(L"/connect/qrconnect"), "a QR page that is none");
  if (m.newWindow) {
    Check(url->IsWeb() && (!m.thisMachine || m.deployment), "a new window on this machine");
  }
  if (url->host.starts_with(L"127.") &&
      url->host.find_first_not_of(L"0123456789.") == std::wstring::npos) {
    Check(m.thisMachine, "a loopback address was not seen");
  }
  if (app::HasMarker(*url, key)) {
    Check(url->IsWeb() && url->QueryValue(key) == L"1", "a marker without its value");
  }
  if (const std::optional<std::wstring> value = url->QueryValue(key)) {
    const std::optional<std::wstring> rest = url->QueryValueToEnd(key);
    Check(rest && rest->starts_with(*value), "a value that is not where the rest begins");
    Check(value->find(L'&') == std::wstring::npos, "a value runs into the next parameter");
  }

  if (!url->IsWeb()) return 0;
  // The outside browser gets the normalised form: it must read the same
  // way and fall under the same rules.
  const std::wstring normalised = url->Normalised();
  Check(IsPlainArgument(normalised), "the normalised form is no single plain word");
  const std::optional<app::ParsedUrl> again = app::ParsedUrl::Parse(normalised);
  Check(again.has_value(), "the normalised form does not parse");
  Check(again->Normalised() == normalised, "normalising twice changes the address");
  Check(again->scheme == url->scheme && again->host == url->host && again->port == url->port,
        "the normalised form names another place");
  Check(again->hasQuery == url->hasQuery && again->hasFragment == url->hasFragment,
        "the normalised form lost its query or fragment");
  Check(Rules(*again, d) == m, "the normalised form falls under other rules");
  return 0;
}
