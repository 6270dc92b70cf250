// The upgrade, driven by the ends of its two requests: the version file's
// rule, the consent message, hiding the windows, the installer's download,
// its check and start, and the recovery when a step fails.
//
// Everything the flow needs of the application module goes through
// UpgradeHost, so the module only forwards; window calls go through the
// platform window layer with the handles the host gives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/custom_messages.h"
#include "net/download_request.h"
#include "platform/types.h"

namespace upgrade {

inline constexpr wchar_t kUpgradeCaption[] = L"升级提醒";
// Told to the player after a failed download, check or start.
inline constexpr wchar_t kUpgradeFailedText[] = L"新版本更新失败，请稍后重试。";

class UpgradeHost {
 public:
  virtual ~UpgradeHost() = default;

  // The login window (owner of the messages) and the backdrop window.
  virtual platform::WindowHandle LoginWindow() const = 0;
  virtual platform::WindowHandle BackdropWindow() const = 0;

  // The module's LatestVersion field.
  virtual std::wstring LatestVersion() const = 0;
  virtual void SetLatestVersion(const std::wstring& version) = 0;

  // Queues the installer download (RequestInstaller with the module's pool,
  // VersionDownloadUrl and the installer path); false when nothing could be
  // queued.
  virtual bool RequestInstaller() = 0;

  // The installer download's progress, 0..100, on a worker thread; the
  // module shows it while the windows are hidden. -1 when the download is
  // over (finished or failed).
  virtual void OnInstallerProgress(int percent) { (void)percent; }

  // "LastUpgrade.ini" in the upgrade folder.
  virtual std::wstring LastUpgradeIniPath() const;
  // Whether the installer may be started directly (running as root).
  virtual bool IsElevated() const;
  // The key installers must be signed with.
  virtual std::string_view PublisherKey() const;
};

// These run on the pool worker that ran the request, with the event's
// result and request.

// The installer download's progress as the pool reports it, passed to the
// host as 0..100.
void OnInstallerProgress(UpgradeHost& host, std::intptr_t percent);

// The version file has arrived or failed: on success the upgrade rule runs
// on it; a failure ends the check silently.
void OnVersionFileFinished(UpgradeHost& host, std::int32_t result,
                           const net::DownloadRequest* request);

// The installer download is over: the host hears -1 as its progress, then
// the launch step runs on success; a failed download is deleted and the
// windows come back.
void OnInstallerFinished(UpgradeHost& host, std::int32_t result,
                         const net::DownloadRequest* request);

// The upgrade rule on the version file at `versionFile`: records
// LatestVersion, and when the version is to be offered shows the consent
// message (blocking this thread), hides the login window and the backdrop
// and queues the installer. True when the installer was queued.
bool RunUpgradeRule(UpgradeHost& host, const std::wstring& versionFile);

// The launch step on the downloaded installer: check it against the offered
// version (LatestVersion), start it, record its signed version as
// "lastUpgradeVer" and close the login window; on failure the recovery.
// True when the installer was started.
bool RunLaunchStep(UpgradeHost& host, const std::wstring& installerFile);

// Shows the login window and the backdrop again and tells the player that
// the upgrade failed.
void RecoverFromFailedUpgrade(UpgradeHost& host);

}  // namespace upgrade
