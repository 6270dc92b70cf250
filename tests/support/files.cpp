/*
 * Small helpers with which tests read, write and list files; failures are not reported to the
 * caller.
 */
#include "tests/support/files.h"

#include <fstream>
#include <sstream>
#include <system_error>

namespace kxtest {

// A file that can't be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

void WriteScript(const std::filesystem::path& path, const std::string& text) {
  WriteFile(path, text);
  // Replaces the mode with 0700, so the owner can run the script.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

bool Exists(const std::filesystem::path& path) {
  std::error_code ignored;
  // Doesn't follow a link, so one whose target is gone still counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

std::vector<std::string> ListFolder(const std::filesystem::path& path) {
  std::vector<std::string> names;
  std::error_code ignored;
  // A missing folder gives an empty list. The order is unspecified, so callers sort if it matters.
  for (const auto& entry : std::filesystem::directory_iterator(path, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

}  // namespace kxtest
