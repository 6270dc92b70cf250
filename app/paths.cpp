#include "app/paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "app/text.h"

namespace app {

namespace {

constexpr mode_t kFolderMode = 0700;

bool IsAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (IsAbsolute(home)) return home;
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      IsAbsolute(found->pw_dir)) {
    return found->pw_dir;
  }
  return {};
}

std::wstring ComputeDataFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::wstring base;
  if (IsAbsolute(xdg)) {
    base = AnsiToWide(xdg);
  } else {
    const std::string home = HomeFolder();
    if (!home.empty()) base = EnsureTrailingBackslash(AnsiToWide(home)) + L".local/share";
  }
  std::wstring folder = EnsureTrailingBackslash(base) + L"Orlo游戏/kdrs/";
  CreateFolderPath(folder);
  return folder;
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

bool MakeFolder(const std::string& path) {
  if (mkdir(path.c_str(), kFolderMode) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes `path` a usable private folder: creates it, or accepts an existing
// one only if it is a real directory owned by this user, then makes it 0700.
// Opening with O_NOFOLLOW and checking the open descriptor leaves no window
// for a planted link between the check and the use.
bool EnsurePrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), kFolderMode) != 0 && errno != EEXIST) return false;
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
  if (ok && (st.st_mode & 07777) != kFolderMode) ok = fchmod(fd, kFolderMode) == 0;
  close(fd);
  return ok;
}

std::string ComputeTempFolder() {
  const std::string user = std::to_string(geteuid());
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (IsAbsolute(runtime)) {
    const std::string path = std::string(runtime) + "/quenmoor";
    if (EnsurePrivateFolder(path)) return path + "/";
  }
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string base = IsAbsolute(tmpdir) ? tmpdir : "/tmp";
  const std::string path = base + "/quenmoor-" + user;
  if (EnsurePrivateFolder(path)) return path + "/";
  // The usual name is taken (perhaps planted by another user): use a fresh
  // folder that only this process can have made.
  std::string fresh = path + "-XXXXXX";
  if (mkdtemp(fresh.data()) != nullptr) return fresh + "/";
  return {};
}

}  // namespace

bool CreateFolderPath(const std::wstring& path) {
  const std::string narrow = WideToAnsi(path);
  if (narrow.empty()) return false;
  for (auto slash = narrow.find('/', 1); slash != std::string::npos;
       slash = narrow.find('/', slash + 1)) {
    const std::string prefix = narrow.substr(0, slash);
    if (!PathExists(prefix) && !MakeFolder(prefix)) return false;
  }
  if (narrow.back() == '/') {
    struct stat st {};
    return stat(narrow.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  return MakeFolder(narrow);
}

std::wstring GetDataFolder() {
  static const std::wstring folder = ComputeDataFolder();
  return folder;
}

std::wstring GetSettingsIniPath() { return GetDataFolder() + L"Ferrel.ini"; }

std::wstring GetUpgradeFolder() {
  std::wstring folder = GetDataFolder() + L"Upgrade/";
  CreateFolderPath(folder);
  return folder;
}

std::wstring GetLastUpgradeIniPath() { return GetUpgradeFolder() + L"LastUpgrade.ini"; }

std::wstring GetUpgradeInstallerPath() { return GetUpgradeFolder() + L"ZentoFerrelUpgrade.exe"; }

std::wstring GetTempFolder() {
  static std::mutex lock;
  static std::wstring kept;
  const std::lock_guard guard(lock);
  if (kept.empty()) kept = AnsiToWide(ComputeTempFolder());
  return kept;
}

}  // namespace app
