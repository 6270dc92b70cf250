/*
 * Fills the settings and builds the login address in one pass. LoadSettings reads the file, makes
 * sure an install time exists and has CountRun settle the run number, because the query carries
 * both. The query is joined last, when its parts are known.
 */
#include "app/settings.h"

#include <climits>
#include <ctime>

#include "app/deployment.h"
#include "app/ini.h"
#include "app/paths.h"
#include "app/text.h"

namespace app {

std::int32_t CountRun(std::int32_t& runCount, const std::wstring& commandLine) {
  // Zero doubles as "not counted yet"; a nonzero value is returned without touching the file
  // again.
  if (runCount != 0) return runCount;
  if (commandLine.find(L"/setupsucc") != std::wstring::npos ||
      commandLine.find(L"/ShowDeskTop") != std::wstring::npos) {
    return 0;
  }
  // A missing counter reads as 0, so the first counted run stores 1 and LoadSettings adds
  // regtimes=1; the next reads 1, stores 2 and gets no such field.
  const std::int32_t stored = ReadIniInt(L"Common", L"RunCount", 0, L"");
  // A damaged counter at the top of the range stays there instead of
  // overflowing.
  const std::int32_t count = stored < INT32_MAX ? stored + 1 : INT32_MAX;
  runCount = count;
  WriteIniString(L"Common", L"RunCount", std::to_wstring(count), L"");
  return count;
}

void LoadSettings(Settings& settings, const std::wstring& commandLine,
                  const PlatformBrowserLookup& readPlatformBrowserPath) {
  const Deployment& deployment = GetDeployment();

  settings.RunCount = 0;
  settings.LoginUrl = HttpUrl(deployment.WebHost, L"/kdrs/wd/index.html");

  settings.VersionCheckUrl =
      ReadIniString(L"Common", L"VersionCheck",
                    HttpUrl(deployment.DownloadHost, L"/Orlo/kdrs/official/app.ini"), L"");
  settings.VersionDownloadUrl =
      ReadIniString(L"Common", L"VersionDownLoad",
                    HttpUrl(deployment.DownloadHost, L"/Orlo/kdrs/official/Orlokdrs.exe"), L"");
  settings.Refer = ReadIniString(L"Common", L"Refer", L"Zevuruvurir", L"");
  settings.UID = ReadIniString(L"Common", L"UID", L"kdrs", L"");
  settings.TopMost = ReadIniInt(L"Common", L"TopMost", 0, L"");

  // Calling an empty std::function throws, so an absent lookup is treated as no portal browser.
  settings.BrowserPath =
      readPlatformBrowserPath
          ? readPlatformBrowserPath(std::wstring(1, kPathSeparator) + L"OrloExplorer.exe")
          : std::wstring();

  std::wstring installTime = ReadIniString(L"Install", L"InstallTime", L"", L"");
  if (installTime.empty()) {
    installTime = FormatLocalTime(L"%Y-%m-%d %H:%M:%S", std::time(nullptr));
    WriteIniString(L"Install", L"InstallTime", installTime, L"");
  }
  // The first ten characters of the stored form are YYYY-MM-DD; without the hyphens they give
  // YYYYMMDD.
  const std::wstring installDate = EraseAll(installTime.substr(0, 10), L"-");
  const std::wstring currentTime = FormatLocalTime(L"%Y%m%d%H%M%S", std::time(nullptr));
  const std::int32_t runCount = CountRun(settings.RunCount, commandLine);

  std::wstring query = L"referer=" + settings.Refer + L"&frm=" + settings.UID + L"&version=" +
                       std::to_wstring(ClientVersion) + L"&installtime=" + installDate +
                       L"&runcount=" + std::to_wstring(runCount) + L"&curtime=" + currentTime +
                       L"&showlogintype=3";
  if (runCount == 1) query += L"&regtimes=1";

  const wchar_t joiner = settings.LoginUrl.find(L'?') == std::wstring::npos ? L'?' : L'&';
  settings.LoginUrl += joiner + query;
}

}  // namespace app
