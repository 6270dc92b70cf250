// The settings the application module holds, and LoadSettings, which fills
// them once at start-up from the settings file "Ferrel.ini".
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace app {

// The launcher's own version number, sent in the login address and compared
// by the upgrade rule. The build sets it (KX_CLIENT_VERSION, 3000 unless a
// release says otherwise).
#ifndef KX_CLIENT_VERSION
#error "KX_CLIENT_VERSION must be defined by the build"
#endif
inline constexpr std::int32_t ClientVersion = KX_CLIENT_VERSION;

struct Settings {
  // The login page address with its query (see LoadSettings).
  std::wstring LoginUrl;
  // [Common] VersionCheck, VersionDownLoad, Refer, UID, TopMost.
  std::wstring VersionCheckUrl;
  std::wstring VersionDownloadUrl;
  std::wstring Refer;
  std::wstring UID;
  // Only the value 1 means topmost.
  std::int32_t TopMost = 0;
  // The portal browser's executable; empty when it is not installed.
  std::wstring BrowserPath;
  // Cache of the run counter: 0 = this run is not counted (yet).
  std::int32_t RunCount = 0;
};

// The portal browser's lookup: its installation folder followed by `suffix`,
// or empty when it is not installed.
using PlatformBrowserLookup = std::function<std::wstring(const std::wstring& suffix)>;

// Counts this run once per process: [Common] RunCount + 1, written back and
// kept in `runCount`; later calls return the kept count. A process started
// for the install notification ("/setupsucc") or the desktop toggle
// ("/ShowDeskTop") is not counted and gets 0. `commandLine` is the whole
// process command line; the switch tests are case-sensitive substring tests.
std::int32_t CountRun(std::int32_t& runCount, const std::wstring& commandLine);

// Fills `settings` from the settings file, with the built-in defaults for
// what it lacks; records [Install] InstallTime on the first run; counts the
// run; composes LoginUrl:
//   http://<web host>/kdrs/wd/index.html?referer=<Refer>&frm=<UID>
//     &version=3000&installtime=<YYYYMMDD>&runcount=<n>&curtime=<YYYYMMDDhhmmss>
//     &showlogintype=3[&regtimes=1 on the first counted run]
// The values go in as they are, unencoded, as the portal expects them.
void LoadSettings(Settings& settings, const std::wstring& commandLine,
                  const PlatformBrowserLookup& readPlatformBrowserPath);

}  // namespace app
