// The launcher's own files: reading and writing bytes exactly as they are
// (binary, no line-break or code-page translation on any system), a lock
// shared between processes, replacing a file in one step, and folders.
//
// Paths are UTF-8. Every handle is closed when its object goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform {

// A regular file opened for reading.
class InputFile {
 public:
  enum class OpenResult {
    Opened,
    Missing,  // nothing at the path
    Failed,   // something else: no right to read, a folder, a pipe, a device
  };

  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Opens the file at `path`; only a regular file counts, and opening never
  // waits for a writer of a pipe or for a device.
  OpenResult Open(const std::string& path);
  bool IsOpen() const { return handle_ >= 0; }

  // Reads from the current position; 0 at the end, nothing on an error.
  std::optional<std::size_t> Read(std::span<char> into);
  // Reads at `offset` without moving the current position; 0 at the end,
  // nothing on an error.
  std::optional<std::size_t> ReadAt(std::uint64_t offset, std::span<char> into);

  // The file's size and permission bits (0600 where the system has none),
  // as they were when it was opened.
  std::uint64_t Size() const { return size_; }
  unsigned Mode() const { return mode_; }

 private:
  std::intptr_t handle_ = -1;
  std::uint64_t size_ = 0;
  unsigned mode_ = 0600;
};

// A file created for writing, or emptied when it exists.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  bool Create(const std::string& path);
  // Writes all of `bytes`; false when the system took less.
  bool Write(std::span<const char> bytes);
  // Closes now; false when closing reported an error, which can be the
  // first report of a failed write.
  bool Close();

 private:
  std::intptr_t handle_ = -1;
};

// An exclusive lock on the file at `path` (created when missing, never
// through a link), held by this object for as long as it lives. Locks of
// other processes and of other objects in this process wait for it.
class FileLock {
 public:
  explicit FileLock(const std::string& path);
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  bool Locked() const { return locked_; }

 private:
  std::intptr_t handle_ = -1;
  bool locked_ = false;
};

// Replaces the file at a path in one step: the new content is written to a
// new file beside it, named after it with ".tmp-" and six random
// characters, and Commit puts that file in its place, so a reader sees the
// old file or the new one and never a part of either.
//
// A backend must make Commit replace a file that exists and that other
// processes hold open for reading. On Windows a plain rename onto an
// existing file fails: the backend uses MoveFileExW with
// MOVEFILE_REPLACE_EXISTING and MOVEFILE_WRITE_THROUGH, opens its own files
// with FILE_SHARE_DELETE so its readers never block the move, and retries
// briefly while another program holds the file without that share mode.
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  // Deletes the new file unless it was committed.
  ~ReplacementFile();

  // Creates the new file for `target` with the permission bits `mode`.
  bool Create(const std::string& target, unsigned mode);
  bool Write(std::span<const char> bytes);
  // Flushes the new file to disk, puts it in the target's place and makes
  // that durable. On failure the target is unchanged and the new file gone.
  bool Commit();

 private:
  void Discard();

  std::intptr_t handle_ = -1;
  std::string target_;
  std::string temporary_;
};

// Deletes the new files of replacements of `target` that never committed
// (a writer killed mid-write). Only call it while holding the lock that
// serialises the writers of `target`.
void RemoveStaleReplacements(const std::string& target);

// Writes `bytes` as the whole new content of `target` through a
// ReplacementFile; false when the target could not be replaced.
bool ReplaceFileContent(const std::string& target, std::span<const char> bytes, unsigned mode);

// Creates every missing folder along `path` (mode 0700); false when one
// could not be created or a part exists and is not a folder.
bool CreateFolderPath(const std::string& path);

}  // namespace platform
