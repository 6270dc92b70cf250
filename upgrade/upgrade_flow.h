// The completion handler of every asynchronous request and the upgrade it
// drives: the version file's rule, the consent message, hiding the windows,
// the installer's download, its check and start, and the recovery when a
// step fails.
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

  // Completion of a report request (tags 3, 4, 5, 7 and 8): the statistics
  // side decides what follows (3 and 4 close the login window).
  virtual void OnReportFinished(std::int32_t tag, std::int32_t result) = 0;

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

// The request callback's body: DL_EVENT_PROGRESS of the installer goes to
// OnInstallerProgress, DL_EVENT_FINISHED to OnRequestFinished, the rest is
// ignored. `argument` is the event's argument as the pool passes it.
void OnRequestEvent(UpgradeHost& host, std::int32_t tag, std::int32_t event, std::int32_t result,
                    std::intptr_t argument);

// Handles a finished request (any other event is ignored): the version file
// runs the upgrade rule, the installer the launch step, and reports go to
// the host.
void OnRequestFinished(UpgradeHost& host, std::int32_t tag, std::int32_t event, std::int32_t result,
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
