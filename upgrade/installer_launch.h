// The launch step: check a downloaded installer and start it, and the
// launcher's verifying mode, which repeats the check with raised rights.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace upgrade {

enum class LaunchResult {
  Started,      // the checked installer runs
  Rejected,     // unreadable, not signed by the publisher or not for the
                // offered version: deleted, not started
  StartFailed,  // checked, but it could not be started (or elevation was refused)
};

struct LaunchOutcome {
  LaunchResult result = LaunchResult::StartFailed;
  // The signed version text of the installer that was started.
  std::string version;
};

// The installer's arguments.
inline constexpr char kSilentSwitch[] = "/S";
inline constexpr char kUpgradeSwitch[] = "/KXUPGRADE";

// The launcher's verifying mode, as its first argument:
//   launcher /VerifyInstaller INSTALLER VERSION
// It holds none of the other modes' switches.
inline constexpr char kVerifyInstallerSwitch[] = "/VerifyInstaller";

// The verifying mode's exit codes.
inline constexpr int kVerifyStarted = 0;
inline constexpr int kVerifyRejected = 1;     // the file failed the check
inline constexpr int kVerifyUsage = 2;        // not one file and one version
inline constexpr int kVerifyStartFailed = 3;  // not root, or no copy could be made and started

// Largest installer accepted; anything bigger is refused unread.
inline constexpr std::size_t kMaxInstallerSize = std::size_t{1} << 30;

// Prefix of the private folders (in the system's runtime folder) the
// checked installers run from, and the name of the copy in them.
inline constexpr char kRunFolderPrefix[] = "quenmoor-upgrade-";
inline constexpr char kInstallerCopyName[] = "ZentoFerrelUpgrade.exe";

// Reads the file at `installerPath` once and checks it against
// `publisherKeyPem` and `offeredVersion` (the number the offered version
// reads as). A file that fails is deleted. As root (`elevated`) the checked
// installer bytes are written to a new file in a fresh root-owned 0700
// folder in the system's runtime folder and that copy is started directly,
// in a process group of its own, with "/S" and "/KXUPGRADE". Otherwise
// pkexec is asked to run this launcher's own executable in the verifying
// mode on the same file and version, which checks the file again as root
// and starts such a copy; so what runs as root is never a file this user's
// processes can change.
LaunchOutcome LaunchInstaller(const std::wstring& installerPath, std::int32_t offeredVersion,
                              bool elevated, std::string_view publisherKeyPem);

// Removes the private folders checked installers of earlier upgrades were
// started from, with their copies, when the launcher is uninstalled:
// nothing else would. Folders younger than ten minutes stay, as they may
// belong to an installer still running.
void RemoveInstallerCopies();

// The verifying mode: `args` are the arguments after the switch, the
// installer's path and the offered version. Reads the file through one
// descriptor, checks it, and starts a root-owned copy as the root branch of
// LaunchInstaller does; returns the exit code. The file itself is never
// changed or deleted.
int RunVerifyingMode(const std::vector<std::string>& args, std::string_view publisherKeyPem);

}  // namespace upgrade
