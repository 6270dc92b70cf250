// Shell and system services: opening an address in a browser outside the
// launcher, the top-up page address, the optional icon-animation program,
// cleaning the web cache, and facts about this process and system.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/handoff.h"
#include "platform/system_keys.h"

namespace app {

// The system key that holds the portal browser's installation folder in its
// value "Path", by the operating system's word size.
inline constexpr wchar_t kPlatformBrowserKey32[] = L"SOFTWARE\\OrloExplorer";
inline constexpr wchar_t kPlatformBrowserKey64[] = L"SOFTWARE\\Wow6432Node\\OrloExplorer";
// What follows the folder to name the portal browser's program.
inline constexpr wchar_t kPlatformBrowserSuffix[] = L"/OrloExplorer.exe";
// Values longer than this are cut, as a value read into a fixed buffer is.
inline constexpr std::size_t kSystemValueMaxLength = 259;

// The union reports that follow an opened address: one for the portal
// browser, one for any other browser. Either may be empty.
struct UnionReports {
  std::function<void()> platform;
  std::function<void()> other;
};

// Opens `url` outside the launcher. The portal browser at `browserPath` is
// used when that names an existing file; otherwise the system web browser,
// and when that cannot be started, the default handler. Under the hand-off
// lock the pair (opened in the portal browser, last opened address) is set
// first; the matching union report follows whatever the start's outcome.
// The address is one argument of a directly started program, in its
// normalised form (BrowserArgument). Anything but an http or https address
// starts nothing, touches nothing and sends no report: every program here
// would open another scheme with whatever the system associates with it.
void OpenUrlInBrowser(const std::wstring& url, const std::wstring& browserPath, HandOff& handOff,
                      const UnionReports& reports);

// The address as the browser receives it: the normalised form of an http
// or https address (blanks as %20, quotation marks as %22), empty for
// anything else.
std::wstring BrowserArgument(const std::wstring& url);

// Starts `file` with `args` directly; true when it started.
bool ShellOpen(const std::wstring& file, const std::vector<std::wstring>& args);

// The top-up page on the portal's web host ("host" or "host:port"), with the
// server id and the user name inserted as they are.
std::wstring GetPayUrl(const std::wstring& webHost, const std::wstring& serverId,
                       const std::wstring& userName);

// Starts the data folder's "iconAnimate.exe" when it exists, without waiting.
void StartIconAnimation();

// Removes everything from the web store's cache but cookies and history.
// Callable from any thread; does nothing before a web store is installed.
void ClearUrlCache();

// True when the process runs with full rights (the effective user is root).
bool IsProcessElevated();

// 64 on a 64-bit operating system, otherwise 32.
int GetOsBits();

// The portal browser's folder from the system keys followed by `suffix`;
// empty (without the suffix) when the key is missing. A key whose "Path"
// cannot be read gives just the suffix.
std::wstring ReadPlatformBrowserPath(const platform::SystemKeys& keys, const std::wstring& suffix);

}  // namespace app
