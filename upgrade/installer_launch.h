// The launch step: check a downloaded installer and start it.
#pragma once

#include <string>
#include <string_view>

namespace upgrade {

enum class LaunchResult {
  Started,      // the checked installer runs
  Rejected,     // unreadable or not signed by the publisher: deleted, not started
  StartFailed,  // checked, but it could not be started (or elevation was refused)
};

// The installer's arguments.
inline constexpr char kSilentSwitch[] = "/S";
inline constexpr char kUpgradeSwitch[] = "/KXUPGRADE";

// Largest installer accepted; anything bigger is refused unread.
inline constexpr std::size_t kMaxInstallerSize = std::size_t{1} << 30;

// Reads the file at `installerPath` once and checks its signature against
// `publisherKeyPem`. A file that fails is deleted. The checked installer
// bytes are written to a new file that only this user can reach (a fresh
// 0700 folder beside the download, the file created exclusively with mode
// 0700), and that copy is started, so nothing can change what runs between
// the check and the start. As root (`elevated`) it is started directly,
// in a process group of its own, with the arguments "/S" and "/KXUPGRADE";
// otherwise through pkexec with the same arguments.
LaunchResult LaunchInstaller(const std::wstring& installerPath, bool elevated,
                             std::string_view publisherKeyPem);

}  // namespace upgrade
