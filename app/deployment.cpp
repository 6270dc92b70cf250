/*
 * Supplies host names and ids, starting from built-in defaults and replacing a field only when the
 * INI text read for it passes that field's check. GetDeploymentFilePath picks the file,
 * LoadDeployment fills the struct through Override, and GetDeployment keeps the first result for
 * the life of the process. HttpUrl joins its strings without escaping, so it relies on hosts
 * having been checked here.
 */
#include "app/deployment.h"

#include "app/ini.h"
#include "app/text.h"
#include "platform/user_folders.h"

namespace app {

namespace {

bool IsHostChar(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
         c == L'.' || c == L'-';
}

bool IsPort(const std::wstring& text) {
  if (text.empty() || text.size() > 5) return false;
  for (const wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
  }
  // The length and digit tests come first, so the number is at most 99999. For example 65536 has
  // five digits and gets this far, then fails the range.
  const int port = ToInt(text);
  return port >= 1 && port <= 65535;
}

// A host name, IPv4 address or bracketed IPv6 address, with an optional port.
// Anything else (a path, a query, user information, blanks) is refused, so a
// deployment value can never change more of an address than its host.
bool IsHostAndPort(const std::wstring& value) {
  std::wstring host = value;
  std::wstring port;
  if (!host.empty() && host.front() == L'[') {
    const auto close = host.find(L']');
    // In [::1]:8080 the bracket closes at index 4 and the rest is :8080; a close at index 1 means
    // empty brackets.
    if (close == std::wstring::npos || close == 1) return false;
    for (std::size_t i = 1; i < close; ++i) {
      const wchar_t c = host[i];
      const bool hex =
          (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
      if (!hex && c != L':' && c != L'.') return false;
    }
    const std::wstring rest = host.substr(close + 1);
    if (rest.empty()) return true;
    return rest.front() == L':' && IsPort(rest.substr(1));
  }
  // Splitting at the first colon refuses an IPv6 address without brackets: ::1 leaves :1 as the
  // port, which is not all digits.
  const auto colon = host.find(L':');
  if (colon != std::wstring::npos) {
    port = host.substr(colon + 1);
    host.resize(colon);
    if (!IsPort(port)) return false;
  }
  if (host.empty() || host.front() == L'.' || host.front() == L'-') return false;
  for (const wchar_t c : host) {
    if (!IsHostChar(c)) return false;
  }
  return true;
}

bool IsAccountId(const std::wstring& value) {
  if (value.size() != 10) return false;
  for (const wchar_t c : value) {
    if (c < L'A' || c > L'Z') return false;
  }
  return true;
}

bool IsDomain(const std::wstring& value) {
  if (value.empty() || value.front() == L'.' || value.front() == L'-') return false;
  for (const wchar_t c : value) {
    if (!IsHostChar(c)) return false;
  }
  return true;
}

void Override(std::wstring& field, const wchar_t* section, const wchar_t* key,
              const std::wstring& file, bool (*valid)(const std::wstring&)) {
  // A missing key reads as an empty string, and the validators used here refuse empty text, so the
  // default survives without a separate test.
  const std::wstring value = ReadIniString(section, key, L"", file);
  if (valid(value)) field = value;
}

}  // namespace

std::wstring GetDeploymentFilePath() {
  const std::optional<std::string> named = platform::EnvironmentValue("QUENMOOR_DEPLOYMENT");
  if (named && !named->empty()) return AnsiToWide(*named);
  const std::string config = platform::UserConfigFolder();
  // With no configuration folder the empty path makes LoadDeployment return the defaults.
  if (config.empty()) return {};
  return EnsureTrailingBackslash(AnsiToWide(config)) + L"quenmoor/deployment.ini";
}

Deployment LoadDeployment(const std::wstring& file) {
  Deployment d;
  // An empty name would mean the settings file to the INI store.
  if (file.empty()) return d;
  Override(d.WebHost, L"Hosts", L"Web", file, IsHostAndPort);
  Override(d.LoginHost, L"Hosts", L"Login", file, IsHostAndPort);
  Override(d.GameListHost, L"Hosts", L"GameList", file, IsHostAndPort);
  Override(d.DownloadHost, L"Hosts", L"Download", file, IsHostAndPort);
  Override(d.StatisticsHost, L"Hosts", L"Statistics", file, IsHostAndPort);
  Override(d.UnionStatisticsHost, L"Hosts", L"UnionStatistics", file, IsHostAndPort);
  Override(d.WeChatHost, L"Hosts", L"WeChat", file, IsHostAndPort);
  Override(d.UnionAccountId, L"Ids", L"UnionAccount", file, IsAccountId);
  Override(d.CafeVendorDomain, L"Ids", L"CafeVendorDomain", file, IsDomain);
  return d;
}

const Deployment& GetDeployment() {
  // A function-local static is initialised once even when several threads make the first call
  // together.
  static const Deployment deployment = LoadDeployment(GetDeploymentFilePath());
  return deployment;
}

std::wstring HttpUrl(const std::wstring& host, const std::wstring& pathAndQuery) {
  return L"http://" + host + pathAndQuery;
}

}  // namespace app
