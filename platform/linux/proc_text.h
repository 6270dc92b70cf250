// Small helpers the /proc and sysfs readers share: reading a short pseudo
// file and converting UTF-8 names to wide text and back.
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

// UTF-8 to wide text; malformed bytes become U+FFFD.
std::wstring Utf8ToWide(const std::string& text);

// Wide text to UTF-8; code points that can't be encoded become U+FFFD.
std::string WideToUtf8(const std::wstring& text);

}  // namespace platform::linux_fs
