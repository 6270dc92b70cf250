#include "upgrade/installer_launch.h"

#include <chrono>
#include <span>

#include "app/text.h"
#include "platform/files.h"
#include "platform/process.h"
#include "upgrade/installer_format.h"
#include "upgrade/signed_installer.h"

namespace upgrade {
namespace {

// Starts `program` with the installer's arguments as this (root) process,
// once: a start that reports failure may still have started it (Wine's
// process start does under load), and a second setup program must never
// run beside the first.
bool StartDirectly(const std::string& program) {
  return platform::StartProgram(program, {kSilentSwitch, kUpgradeSwitch},
                                {.newProcessGroup = true});
}

// Run folders older than this are left from earlier upgrades, whose
// installers have long been started.
constexpr std::chrono::minutes kOldRunFolderAge{10};

// Writes the checked installer bytes to a fresh root-owned private folder
// and starts that copy. The folders of earlier upgrades go first.
bool StartPrivateCopy(std::span<const std::uint8_t> payload) {
  platform::RemoveSystemPrivateFolders(kRunFolderPrefix, kOldRunFolderAge);
  const std::string folder = platform::CreateSystemPrivateFolder(kRunFolderPrefix);
  if (folder.empty()) return false;
  const std::string copy = folder + "/" + kInstallerCopyName;
  if (!platform::WriteNewFile(copy, payload, 0700) || !StartDirectly(copy)) {
    platform::RemoveFolder(folder);
    return false;
  }
  return true;
}

}  // namespace

void RemoveInstallerCopies() {
  platform::RemoveSystemPrivateFolders(kRunFolderPrefix, kOldRunFolderAge);
}

LaunchOutcome LaunchInstaller(const std::wstring& installerPath, std::int32_t offeredVersion,
                              bool elevated, std::string_view publisherKeyPem) {
  const std::string path = app::WideToAnsi(installerPath);
  std::vector<std::uint8_t> bytes;
  CheckedInstaller checked;
  if (path.empty() || !platform::ReadRegularFile(path, kMaxInstallerSize, bytes) ||
      CheckSignedInstaller(bytes, publisherKeyPem, offeredVersion, checked) != InstallerCheck::Ok) {
    if (!path.empty()) platform::RemoveFile(path);
    return {LaunchResult::Rejected, {}};
  }
  if (elevated) {
    if (!StartPrivateCopy(checked.payload)) return {LaunchResult::StartFailed, {}};
    return {LaunchResult::Started, checked.version};
  }
  // The file may change while the user is asked for the password, so the
  // elevated side reads and checks it again itself.
  const std::string self = platform::OwnExecutablePath();
  if (self.empty() || platform::StartElevated(
                          self, {kVerifyInstallerSwitch, path, std::to_string(offeredVersion)}) !=
                          platform::ElevatedStart::Started) {
    return {LaunchResult::StartFailed, {}};
  }
  return {LaunchResult::Started, checked.version};
}

int RunVerifyingMode(const std::vector<std::string>& args, std::string_view publisherKeyPem) {
  if (args.size() != 2) return kVerifyUsage;
  const auto offered = SignedVersionNumber(args[1]);
  if (!offered) return kVerifyUsage;
  // Without root there is no folder out of the user's reach to run from.
  if (!platform::IsEffectiveRoot()) return kVerifyStartFailed;
  std::vector<std::uint8_t> bytes;
  CheckedInstaller checked;
  if (!platform::ReadRegularFile(args[0], kMaxInstallerSize, bytes) ||
      CheckSignedInstaller(bytes, publisherKeyPem, *offered, checked) != InstallerCheck::Ok) {
    return kVerifyRejected;
  }
  return StartPrivateCopy(checked.payload) ? kVerifyStarted : kVerifyStartFailed;
}

}  // namespace upgrade
