// Deployment values: the portal's host names (each "host" or "host:port")
// and ids. Built-in defaults point at the demo portal on localhost; a real
// deployment overrides them with one INI file, read once per process:
//
//   $QUENMOOR_DEPLOYMENT when set, else
//   the user's configuration folder + "quenmoor/deployment.ini" (on Linux
//   $XDG_CONFIG_HOME, default ~/.config)
//
//   [Hosts] Web, Login, GameList, Download, Statistics, UnionStatistics, WeChat
//   [Ids]   UnionAccount, CafeVendorDomain
//
// A value that is missing, empty or malformed keeps its default.
#pragma once

#include <string>

namespace app {

struct Deployment {
  std::wstring WebHost = L"localhost:17801";              // login page, official site, pay, links
  std::wstring LoginHost = L"localhost:17802";            // sign-in pages "/qq?", "/weibo?"
  std::wstring GameListHost = L"localhost:17803";         // "/server/wan/?"
  std::wstring DownloadHost = L"localhost:17804";         // version file, installer
  std::wstring StatisticsHost = L"localhost:17805";       // "/ps.gif"
  std::wstring UnionStatisticsHost = L"localhost:17806";  // "/web/ajax70", "/web/ajax71"
  std::wstring WeChatHost = L"localhost:17807";           // "/connect/qrconnect"
  std::wstring UnionAccountId = L"QUENMOORDM";            // 10 upper-case letters
  std::wstring CafeVendorDomain = L"netbar.example";      // internet-cafe vendor's domain
};

// The file named above (it need not exist).
std::wstring GetDeploymentFilePath();

// The defaults overridden by `file`; an empty or missing file gives the
// defaults alone.
Deployment LoadDeployment(const std::wstring& file);

// The process's values: LoadDeployment(GetDeploymentFilePath()) on the
// first call, kept afterwards.
const Deployment& GetDeployment();

// "http://" + host + path, e.g. HttpUrl(GetDeployment().WebHost, L"/pay.html").
std::wstring HttpUrl(const std::wstring& host, const std::wstring& pathAndQuery);

}  // namespace app
