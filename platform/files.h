// File operations for programs that are about to be started: a whole read
// through one descriptor, exclusive creation, and fresh private folders
// that no other user's processes can reach.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform {

// Reads the regular file at `path` whole through one descriptor into `out`.
// False when `path` is a symbolic link or not a regular file (a pipe or a
// device is never waited on), is larger than `limit` bytes, cannot be read,
// or grew or shrank while being read.
bool ReadRegularFile(const std::string& path, std::uint64_t limit, std::vector<std::uint8_t>& out);

// Writes `bytes` to a new file at `path` with the permission bits `mode`,
// created exclusively (never through an existing file or link) and flushed
// to disk. On failure nothing is left at `path`.
bool WriteNewFile(const std::string& path, std::span<const std::uint8_t> bytes, unsigned mode);

// Deletes the file at `path` (a link itself, not what it names); true when
// it is gone.
bool RemoveFile(const std::string& path);

// The system's runtime folder, in which only the superuser may create
// entries.
inline constexpr char kSystemRuntimeFolder[] = "/run";

// Creates a fresh folder with mode 0700 named `prefix` and six random
// characters inside kSystemRuntimeFolder; its path, or empty when this
// process is not the superuser's or that folder is missing, is not owned by
// the superuser or may be written by others. On Windows the folder is made
// in the system's temporary folder by an elevated administrator, owned by
// the administrators and open only to them and the system.
std::string CreateSystemPrivateFolder(const std::string& prefix);

// Removes the folders named `prefix` and more inside kSystemRuntimeFolder
// that belong to this process's user and were last changed at least
// `minimumAge` ago, with everything in them. Younger ones may belong to a
// start still under way.
// On Windows, those in the system's temporary folder that the
// administrators or this process's user own, and no link.
void RemoveSystemPrivateFolders(const std::string& prefix, std::chrono::seconds minimumAge);

// Removes a folder and everything in it; links inside are removed, never
// followed.
void RemoveFolder(const std::string& path);

}  // namespace platform
