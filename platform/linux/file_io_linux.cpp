/*
 * Wraps raw descriptors for reading, writing, locking and replacing files, and reports failure
 * through return values or state. A path that is empty or holds a NUL byte is turned down before
 * it reaches the system. A replacement is written under a temporary name beside its target,
 * flushed, closed and then renamed over it, so opening the target finds the old content or the
 * new, not a mixture. The order is Create, Write, Commit; without a successful Commit the
 * temporary file is removed on destruction, and RemoveStaleReplacements collects those a dead
 * process left behind.
 */
#include "platform/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace platform {
namespace {

// The new file of a replacement is the target's name, this infix and six
// random characters.
constexpr std::string_view kReplacementInfix = ".tmp-";
// Must equal the number of X's in the pattern of ReplacementFile::Create, or leftovers are no
// longer recognised.
constexpr std::size_t kReplacementRandom = 6;

constexpr mode_t kFolderMode = 0700;

int Fd(std::intptr_t handle) { return static_cast<int>(handle); }

// Leaves -1 behind, so a second call does nothing and the handle tests elsewhere see a closed
// file.
void CloseHandle(std::intptr_t& handle) {
  if (handle >= 0) close(Fd(handle));
  handle = -1;
}

// The system calls stop at the first NUL, so such a path would name a different, shorter file.
bool HasNul(const std::string& path) { return path.find('\0') != std::string::npos; }

// A write may take fewer bytes than offered: if 4 of 10 are taken, the span moves on and 6 remain.
// An empty span succeeds without a write.
bool WriteAll(int fd, std::span<const char> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

// "a" gives ".", "/a" gives "/" and "/x/a" gives "/x".
std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool MakeFolder(const std::string& path) {
  if (mkdir(path.c_str(), kFolderMode) == 0) return true;
  // Another process may have made the folder first, so an existing one is fine as long as it
  // really is a folder.
  if (errno != EEXIST) return false;
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

InputFile::~InputFile() { CloseHandle(handle_); }

InputFile::OpenResult InputFile::Open(const std::string& path) {
  CloseHandle(handle_);
  if (path.empty() || HasNul(path)) return OpenResult::Failed;
  // Without O_NONBLOCK, opening a pipe would wait for a writer before the type check below could
  // refuse it.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? OpenResult::Missing : OpenResult::Failed;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return OpenResult::Failed;
  }
  handle_ = fd;
  size_ = static_cast<std::uint64_t>(st.st_size);
  mode_ = static_cast<unsigned>(st.st_mode & 07777);
  return OpenResult::Opened;
}

std::optional<std::size_t> InputFile::Read(std::span<char> into) {
  if (handle_ < 0) return std::nullopt;
  while (true) {
    const ssize_t n = read(Fd(handle_), into.data(), into.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::nullopt;
  }
}

// Leaves the position that Read advances untouched, so the two can be mixed.
std::optional<std::size_t> InputFile::ReadAt(std::uint64_t offset, std::span<char> into) {
  if (handle_ < 0) return std::nullopt;
  while (true) {
    const ssize_t n = pread(Fd(handle_), into.data(), into.size(), static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::nullopt;
  }
}

OutputFile::~OutputFile() { CloseHandle(handle_); }

bool OutputFile::Create(const std::string& path) {
  CloseHandle(handle_);
  if (path.empty() || HasNul(path)) return false;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  handle_ = fd;
  return fd >= 0;
}

bool OutputFile::Write(std::span<const char> bytes) {
  return handle_ >= 0 && WriteAll(Fd(handle_), bytes);
}

bool OutputFile::Close() {
  const int fd = Fd(handle_);
  // Forgotten before closing, even on failure: the number may soon belong to another file, which
  // the destructor must not close.
  handle_ = -1;
  return fd < 0 || close(fd) == 0;
}

// Waits until the lock is free. The lock lasts as long as the descriptor, so the destructor
// releases it by closing; the file itself stays.
FileLock::FileLock(const std::string& path) {
  if (path.empty() || HasNul(path)) return;
  handle_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  if (handle_ < 0) return;
  while (flock(Fd(handle_), LOCK_EX) != 0) {
    if (errno != EINTR) return;
  }
  locked_ = true;
}

FileLock::~FileLock() { CloseHandle(handle_); }

ReplacementFile::~ReplacementFile() { Discard(); }

void ReplacementFile::Discard() {
  CloseHandle(handle_);
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

bool ReplacementFile::Create(const std::string& target, unsigned mode) {
  Discard();
  if (target.empty() || HasNul(target)) return false;
  // Staying in the target's folder keeps the later rename within one file system, where it can be
  // atomic.
  std::string pattern = target + std::string(kReplacementInfix) + "XXXXXX";
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return false;
  handle_ = fd;
  target_ = target;
  temporary_ = std::move(pattern);
  // mkostemp creates the file for its owner alone; fchmod then sets the wanted mode regardless of
  // the process's mask.
  if (fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) {
    Discard();
    return false;
  }
  return true;
}

bool ReplacementFile::Write(std::span<const char> bytes) {
  return handle_ >= 0 && WriteAll(Fd(handle_), bytes);
}

bool ReplacementFile::Commit() {
  if (handle_ < 0) return false;
  // Flushed before the rename, or a crash could leave the target's name on content that never
  // reached the disk.
  const bool flushed = fsync(Fd(handle_)) == 0;
  const int fd = Fd(handle_);
  handle_ = -1;
  const bool closed = close(fd) == 0;
  // The rename is tried only after a good flush and close, so a failure up to here leaves the
  // target as it was.
  if (!flushed || !closed || rename(temporary_.c_str(), target_.c_str()) != 0) {
    Discard();
    return false;
  }
  temporary_.clear();
  // Make the rename itself durable.
  const int dir = open(DirectoryOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

// A replacement still being written matches too, so this must not run beside one for the same
// target.
void RemoveStaleReplacements(const std::string& target) {
  if (target.empty() || HasNul(target)) return;
  const std::string folder = DirectoryOf(target);
  // Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole target is the name.
  // "/x/a.conf" gives "a.conf.tmp-".
  const std::string prefix = target.substr(target.rfind('/') + 1) + std::string(kReplacementInfix);
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() == prefix.size() + kReplacementRandom && name.starts_with(prefix)) {
      unlinkat(dirfd(dir), entry->d_name, 0);
    }
  }
  closedir(dir);
}

bool ReplaceFileContent(const std::string& target, std::span<const char> bytes, unsigned mode) {
  ReplacementFile file;
  return file.Create(target, mode) && file.Write(bytes) && file.Commit();
}

bool CreateFolderPath(const std::string& path) {
  if (path.empty() || HasNul(path)) return false;
  // Starts at 1 to skip a leading slash: "/a/b/c" handles "/a" and "/a/b" here and "/a/b/c" at the
  // end.
  for (auto slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    struct stat st {};
    if (stat(prefix.c_str(), &st) != 0 && !MakeFolder(prefix)) return false;
  }
  // With a trailing slash the loop has already made the last folder, so it is just checked.
  if (path.back() == '/') {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  return MakeFolder(path);
}

}  // namespace platform
