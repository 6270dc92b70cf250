#include "upgrade/installer_launch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "app/text.h"
#include "platform/process.h"
#include "upgrade/signed_installer.h"

namespace upgrade {
namespace {

namespace fs = std::filesystem;

// Prefix of the private folders the checked installers run from.
constexpr char kRunFolderPrefix[] = "run-";

// Reads a regular file whole through one descriptor; false when it is not a
// regular file, is larger than the limit or cannot be read.
bool ReadWhole(const std::string& path, std::vector<std::uint8_t>& out) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
            static_cast<std::uint64_t>(st.st_size) <= kMaxInstallerSize;
  if (ok) {
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = read(fd, out.data() + done, out.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // A file that grew or shrank while being read is not trusted.
    char extra = 0;
    ok = done == out.size() && read(fd, &extra, 1) == 0;
  }
  close(fd);
  return ok;
}

// Removes the run folders earlier upgrades left behind; their installers
// have long finished.
void RemoveOldRunFolders(const fs::path& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kRunFolderPrefix, 0) == 0 && entry.is_directory(ec) && !entry.is_symlink(ec)) {
      fs::remove_all(entry.path(), ec);
    }
  }
}

// Writes `bytes` to a new executable file in a fresh private folder inside
// `folder`; the file's path, or empty on failure (nothing left behind).
std::string WritePrivateCopy(const fs::path& folder, const std::string& fileName,
                             std::span<const std::uint8_t> bytes) {
  std::string pattern = (folder / (std::string(kRunFolderPrefix) + "XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  const std::string path = pattern + "/" + fileName;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  bool ok = fd >= 0;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (fd >= 0) {
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
  }
  if (!ok) {
    std::error_code ec;
    fs::remove_all(pattern, ec);
    return {};
  }
  return path;
}

bool Start(const std::string& program, bool elevated) {
  const std::vector<std::string> args = {kSilentSwitch, kUpgradeSwitch};
  if (!elevated) {
    return platform::StartElevated(program, args) == platform::ElevatedStart::Started;
  }
  // Another thread forking while the copy was still open for writing keeps
  // it busy for a moment; try again briefly.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (platform::StartProgram(program, args, {.newProcessGroup = true})) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

LaunchResult LaunchInstaller(const std::wstring& installerPath, bool elevated,
                             std::string_view publisherKeyPem) {
  const std::string path = app::WideToAnsi(installerPath);
  std::vector<std::uint8_t> bytes;
  std::span<const std::uint8_t> payload;
  if (path.empty() || !ReadWhole(path, bytes) ||
      VerifySignedInstaller(bytes, publisherKeyPem, payload) != InstallerCheck::Ok) {
    if (!path.empty()) unlink(path.c_str());
    return LaunchResult::Rejected;
  }
  const fs::path download(path);
  const fs::path folder = download.parent_path().empty() ? fs::path(".") : download.parent_path();
  RemoveOldRunFolders(folder);
  const std::string copy = WritePrivateCopy(folder, download.filename().string(), payload);
  if (copy.empty()) return LaunchResult::StartFailed;
  if (!Start(copy, elevated)) {
    std::error_code ec;
    fs::remove_all(fs::path(copy).parent_path(), ec);
    return LaunchResult::StartFailed;
  }
  return LaunchResult::Started;
}

}  // namespace upgrade
