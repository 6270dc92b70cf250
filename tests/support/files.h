// Whole-file reads and writes and folder listings for tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kxtest {

// The file's bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
// Replaces the file's content with `content`, byte for byte.
void WriteFile(const std::filesystem::path& path, const std::string& content);
// A file of `text` that its owner may run.
void WriteScript(const std::filesystem::path& path, const std::string& text);
// Whether anything is at `path`; a link counts, even one that leads nowhere.
bool Exists(const std::filesystem::path& path);
// The names of a folder's entries, in no fixed order.
std::vector<std::string> ListFolder(const std::filesystem::path& path);

}  // namespace kxtest
