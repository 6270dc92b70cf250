/*
 * Reads and creates whole files with checks on what was opened, and manages private folders below
 * a system folder. The file functions hold their descriptor in a Descriptor, so early returns
 * close it, and they refuse a symbolic link as the last path component. The private folder
 * functions go ahead only when the system folder is a real directory owned by root that group and
 * others can't write to. CreateSystemPrivateFolder makes a uniquely named folder, and
 * RemoveSystemPrivateFolders later clears old ones by prefix.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Closes a descriptor when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  // Closes now; false when closing reported an error.
  bool Close() {
    const int fd = fd_;
    // Cleared first so the destructor doesn't close the same number again.
    fd_ = -1;
    return fd < 0 || close(fd) == 0;
  }

 private:
  int fd_;
};

// Uses lstat, so a symbolic link to a suitable folder is refused as well.
bool IsSafeSystemFolder(const char* path) {
  struct stat st {};
  return lstat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0 &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

// On failure `out` is empty. The limit is checked before the buffer is sized, so an oversized file
// costs no memory.
bool ReadRegularFile(const std::string& path, std::uint64_t limit, std::vector<std::uint8_t>& out) {
  out.clear();
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  // Non-blocking, so opening a pipe does not wait for a writer; regular
  // files read the same either way.
  const Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) return false;
  struct stat st {};
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<std::uint64_t>(st.st_size) > limit) {
    return false;
  }
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = read(fd.get(), out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // A file that grew or shrank while being read is not what was measured.
  char extra = 0;
  ssize_t more = 0;
  do {
    more = read(fd.get(), &extra, 1);
  } while (more < 0 && errno == EINTR);
  // If a file measured at 10 bytes grew to 12, `done` is 10 but `more` is 1, so it is refused.
  if (done != out.size() || more != 0) {
    out.clear();
    return false;
  }
  return true;
}

// O_EXCL makes an existing file a failure, so the unlink after an error concerns a file this call
// created.
bool WriteNewFile(const std::string& path, std::span<const std::uint8_t> bytes, unsigned mode) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  Descriptor fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     static_cast<mode_t>(mode & 0777)));
  if (fd.get() < 0) return false;
  // The mode given to open is narrowed by the process's mask; this sets it exactly.
  bool ok = fchmod(fd.get(), static_cast<mode_t>(mode & 0777)) == 0;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t n = write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // The call stands before `ok`, so it runs even after a failed write and can't turn that failure
  // into success.
  ok = fsync(fd.get()) == 0 && ok;
  ok = fd.Close() && ok;
  if (!ok) unlink(path.c_str());
  return ok;
}

bool RemoveFile(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  // A file that is already gone counts as removed.
  return unlink(path.c_str()) == 0 || errno == ENOENT;
}

std::string CreateSystemPrivateFolder(const std::string& prefix) {
  if (geteuid() != 0 || prefix.find('/') != std::string::npos ||
      prefix.find('\0') != std::string::npos || !IsSafeSystemFolder(kSystemRuntimeFolder)) {
    return {};
  }
  std::string pattern = std::string(kSystemRuntimeFolder) + "/" + prefix + "XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return {};
  // Exactly 0700, whatever the process's file mode mask.
  if (chmod(pattern.c_str(), 0700) != 0) {
    rmdir(pattern.c_str());
    return {};
  }
  return pattern;
}

void RemoveSystemPrivateFolders(const std::string& prefix, std::chrono::seconds minimumAge) {
  // An empty prefix would match every entry of the system folder.
  if (prefix.empty() || !IsSafeSystemFolder(kSystemRuntimeFolder)) return;
  // With a clock at 1000 and an age of 600, a folder last changed at 400 goes and one changed at
  // 401 stays.
  const std::time_t latest = std::time(nullptr) - minimumAge.count();
  std::error_code ec;
  for (auto it = fs::directory_iterator(kSystemRuntimeFolder, ec);
       !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string path = it->path().string();
    struct stat st {};
    // lstat doesn't follow links, so a symbolic link with a matching name is passed over.
    if (it->path().filename().string().rfind(prefix, 0) == 0 && lstat(path.c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode) && st.st_uid == geteuid() && st.st_mtime <= latest) {
      RemoveFolder(path);
    }
  }
}

void RemoveFolder(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

}  // namespace platform
