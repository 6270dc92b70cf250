/*
 * Carries an upgrade from the finished version file to a started installer, in two stages joined
 * by a download. The first stage stores the announced version in the host, applies the rule, shows
 * the message, hides the windows and queues the installer. The second reads that stored version
 * back to check the installer against it, so the first has to run before it. Failures after the
 * message meet in one recovery that shows the windows again.
 */
#include "upgrade/upgrade_flow.h"

#include <algorithm>

#include "app/ini.h"
#include "app/paths.h"
#include "app/shell_services.h"
#include "app/text.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/window_system.h"
#include "upgrade/installer_launch.h"
#include "upgrade/signed_installer.h"
#include "upgrade/version_rule.h"

namespace upgrade {

std::wstring UpgradeHost::LastUpgradeIniPath() const { return app::GetLastUpgradeIniPath(); }
bool UpgradeHost::IsElevated() const { return app::IsProcessElevated(); }
std::string_view UpgradeHost::PublisherKey() const { return PublisherPublicKeyPem(); }

void OnInstallerProgress(UpgradeHost& host, std::intptr_t percent) {
  // Clamping before the cast keeps the value within int. It also turns a reported -1 into 0, so -1
  // stays free as the end mark sent by OnInstallerFinished.
  host.OnInstallerProgress(static_cast<int>(std::clamp<std::intptr_t>(percent, 0, 100)));
}

void OnVersionFileFinished(UpgradeHost& host, std::int32_t result,
                           const net::DownloadRequest* request) {
  if (result == net::DL_OK && request != nullptr) RunUpgradeRule(host, request->strFile);
}

void OnInstallerFinished(UpgradeHost& host, std::int32_t result,
                         const net::DownloadRequest* request) {
  host.OnInstallerProgress(-1);
  // A success without a request gives no path to launch, so it takes the failure route below.
  if (result == net::DL_OK && request != nullptr) {
    RunLaunchStep(host, request->strFile);
    return;
  }
  // The partial download goes before the player is told, not after the
  // message box has been dismissed.
  if (request != nullptr && !request->strFile.empty()) {
    platform::RemoveFile(app::WideToAnsi(request->strFile));
  }
  RecoverFromFailedUpgrade(host);
}

bool RunUpgradeRule(UpgradeHost& host, const std::wstring& versionFile) {
  const std::wstring current = app::ReadIniString(L"version", L"currentversion", L"", versionFile);
  const std::wstring range = app::ReadIniString(L"version", L"upgraderange", L"", versionFile);
  const std::wstring last =
      app::ReadIniString(L"version", L"lastUpgradeVer", L"", host.LastUpgradeIniPath());
  // Stored even when nothing is offered. The prompt below and RunLaunchStep later both read it
  // back from the host.
  host.SetLatestVersion(current);
  if (!ShouldOfferUpgrade(current, last, range)) return false;

  auto& windows = platform::Windows();
  // There is no way to decline: the box only tells the player what follows.
  windows.MessageBox(host.LoginWindow(), UpgradePromptText(host.LatestVersion()), kUpgradeCaption,
                     platform::MB_OK);
  // The windows belong to the UI thread; this runs on a pool worker.
  windows.RunOnUiThread([&] {
    windows.ShowWindow(host.LoginWindow(), platform::SW_HIDE);
    windows.ShowWindow(host.BackdropWindow(), platform::SW_HIDE);
  });
  // The windows are already hidden here, so a download that cannot be queued must bring them back.
  if (!host.RequestInstaller()) {
    RecoverFromFailedUpgrade(host);
    return false;
  }
  return true;
}

bool RunLaunchStep(UpgradeHost& host, const std::wstring& installerFile) {
  // The same dot-free reading the rule used, so an offer of "1.2.3" is checked as 123.
  const LaunchOutcome outcome = LaunchInstaller(installerFile, VersionNumber(host.LatestVersion()),
                                                host.IsElevated(), host.PublisherKey());
  // Returning before the ini write leaves lastUpgradeVer as it was, so this attempt does not keep
  // the rule from offering the version again.
  if (outcome.result != LaunchResult::Started) {
    RecoverFromFailedUpgrade(host);
    return false;
  }
  // The version file is not signed; only the installer's own signed version
  // is worth remembering.
  app::WriteIniString(L"version", L"lastUpgradeVer", app::AnsiToWide(outcome.version),
                      host.LastUpgradeIniPath());
  platform::Windows().PostMessage(host.LoginWindow(), WM_CLOSE_LOGIN, 0, 0);
  return true;
}

void RecoverFromFailedUpgrade(UpgradeHost& host) {
  auto& windows = platform::Windows();
  windows.RunOnUiThread([&] {
    // The backdrop returns without taking activation, and the login window is shown after it.
    windows.ShowWindow(host.BackdropWindow(), platform::SW_SHOWNOACTIVATE);
    windows.ShowWindow(host.LoginWindow(), platform::SW_SHOW);
  });
  windows.MessageBox(host.LoginWindow(), kUpgradeFailedText, kUpgradeCaption,
                     platform::MB_OK | platform::MB_ICONWARNING);
}

}  // namespace upgrade
