#include "platform/user_folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace platform {
namespace {

constexpr mode_t kFolderMode = 0700;

bool IsAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

// The folder an XDG variable names, else the home folder's `fallback`.
std::string XdgFolder(const char* variable, const char* fallback) {
  const char* named = std::getenv(variable);
  if (IsAbsolute(named)) return named;
  const std::string home = HomeFolder();
  if (home.empty()) return {};
  return (home.back() == '/' ? home : home + "/") + fallback;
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

}  // namespace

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

std::string UserDataFolder() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }

std::string UserConfigFolder() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }

std::string PrivateTempFolder(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos) {
    return {};
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (IsAbsolute(runtime)) {
    const std::string path = std::string(runtime) + "/" + name;
    if (EnsurePrivateFolder(path)) return path;
  }
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string base = IsAbsolute(tmpdir) ? tmpdir : "/tmp";
  const std::string path = base + "/" + name + "-" + std::to_string(geteuid());
  if (EnsurePrivateFolder(path)) return path;
  // The usual name is taken (perhaps planted by another user): use a fresh
  // folder that only this process can have made.
  std::string fresh = path + "-XXXXXX";
  if (mkdtemp(fresh.data()) != nullptr) return fresh;
  return {};
}

std::optional<std::string> EnvironmentValue(const char* name) {
  const char* value = name == nullptr ? nullptr : std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace platform
