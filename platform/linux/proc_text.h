// Small helpers the /proc and sysfs readers share: reading a short pseudo
// file and its first line.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform::linux_fs {

// Reads at most `limit` bytes of a file; nothing when it can't be opened.
std::optional<std::string> ReadSmallFile(const std::filesystem::path& path,
                                         std::size_t limit = 64 * 1024);

// The first line of a file without its line end; nothing when unreadable.
std::optional<std::string> ReadFirstLine(const std::filesystem::path& path);

}  // namespace platform::linux_fs
