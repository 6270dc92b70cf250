/*
 * Starts outside programs and answers small questions about the system. OpenUrlInBrowser filters
 * an address through BrowserArgument, records its choice in the shared HandOff, then starts a
 * browser and calls the matching report. ReadPlatformBrowserPath finds the portal browser that
 * such a choice can rest on.
 */
#include "app/shell_services.h"

#include "app/paths.h"
#include "app/text.h"
#include "app/url.h"
#include "platform/process.h"
#include "platform/web_store.h"

namespace app {

std::wstring BrowserArgument(const std::wstring& url) {
  const std::optional<ParsedUrl> parsed = ParsedUrl::Parse(url);
  // Unparsable and non-web addresses both become empty text, on which OpenUrlInBrowser returns
  // without recording, starting or reporting anything.
  if (!parsed || !parsed->IsWeb()) return {};
  return parsed->Normalised();
}

bool ShellOpen(const std::wstring& file, const std::vector<std::wstring>& args) {
  std::vector<std::string> narrow;
  narrow.reserve(args.size());
  for (const auto& arg : args) narrow.push_back(WideToAnsi(arg));
  return platform::StartProgram(WideToAnsi(file), narrow);
}

void OpenUrlInBrowser(const std::wstring& url, const std::wstring& browserPath, HandOff& handOff,
                      const UnionReports& reports) {
  const std::wstring argument = BrowserArgument(url);
  if (argument.empty()) return;
  // Checked at each opening, since the program may have been removed after its path was looked up;
  // the system browser then serves instead.
  const bool usePlatformBrowser =
      !browserPath.empty() && platform::FileExists(WideToAnsi(browserPath));
  {
    // One lock covers both fields, so a reader holding it cannot see a new flag with an old
    // address. It is released before a program starts.
    std::lock_guard guard(handOff.lock);
    handOff.openedInPlatformBrowser = usePlatformBrowser;
    handOff.lastOpenedUrl = url;
  }
  if (usePlatformBrowser) {
    // A failed start is not noticed: the portal browser is the player's choice.
    ShellOpen(browserPath, {argument});
    if (reports.platform) reports.platform();
    return;
  }
  const std::string narrow = WideToAnsi(argument);
  // The default handler is tried when the system browser does not start; the report follows either
  // way.
  if (!platform::StartSystemBrowser(narrow)) platform::StartDefaultHandler(narrow);
  if (reports.other) reports.other();
}

std::wstring GetPayUrl(const std::wstring& webHost, const std::wstring& serverId,
                       const std::wstring& userName) {
  return L"http://" + webHost + L"/pay.html?gid=1049&sid=" + serverId + L"&uid=" + userName;
}

void StartIconAnimation() {
  const std::wstring path = GetDataFolder() + L"iconAnimate.exe";
  if (!platform::FileExists(WideToAnsi(path))) return;
  ShellOpen(path, {});
}

void ClearUrlCache() {
  if (platform::WebStore* store = platform::GetWebStore()) store->ClearCache();
}

bool IsProcessElevated() { return platform::IsEffectiveRoot(); }

int GetOsBits() { return platform::NativeOsBits(); }

std::wstring ReadPlatformBrowserPath(const platform::SystemKeys& keys, const std::wstring& suffix) {
  const std::wstring key = GetOsBits() == 64 ? kPlatformBrowserKey64 : kPlatformBrowserKey32;
  if (!keys.KeyExists(key)) return {};
  std::wstring folder = keys.ReadValue(key, L"Path").value_or(std::wstring());
  // Text from the first NUL on is dropped, so "ab\0cd" gives "ab". Both cuts come before the
  // suffix is joined, so the length limit cannot shorten the file name.
  const auto nul = folder.find(L'\0');
  if (nul != std::wstring::npos) folder.resize(nul);
  if (folder.size() > kSystemValueMaxLength) folder.resize(kSystemValueMaxLength);
  return folder + suffix;
}

}  // namespace app
