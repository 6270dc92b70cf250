/*
 * Names running processes by looking at the numeric folders of a /proc tree. The "exe" link and
 * the first command-line word are both consulted, and "comm" is the fallback when neither yields a
 * name. A process can add two names, and equal names from different processes are kept. A process
 * that ends during the scan simply has fewer readable files.
 */
#include "platform/linux/proc_processes.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <system_error>

#include "platform/linux/proc_text.h"
#include "platform/utf8.h"

namespace platform::linux_fs {
namespace {

bool IsPid(const std::string& name) {
  return !name.empty() &&
         std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Splits at both kinds of slash: "C:\x\a.exe" and "/x/a.exe" both give "a.exe".
std::string LastComponent(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> ExecutableName(const std::filesystem::path& processFolder) {
  std::array<char, 4096> target{};
  const auto exe = (processFolder / "exe").string();
  const ssize_t n = ::readlink(exe.c_str(), target.data(), target.size() - 1);
  if (n <= 0) return std::nullopt;
  // readlink writes no terminating NUL, so the length must come from its result.
  std::string path(target.data(), static_cast<std::size_t>(n));
  // A replaced or removed executable is shown with this mark.
  static constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  std::string name = LastComponent(path);
  if (name.empty()) return std::nullopt;
  return name;
}

std::optional<std::string> FirstArgumentName(const std::filesystem::path& processFolder) {
  const auto cmdline = ReadSmallFile(processFolder / "cmdline", 8192);
  if (!cmdline || cmdline->empty()) return std::nullopt;
  // Arguments are separated by NUL bytes; without one, find gives npos and the whole text is
  // taken.
  const std::string first = cmdline->substr(0, cmdline->find('\0'));
  std::string name = LastComponent(first);
  if (name.empty()) return std::nullopt;
  return name;
}

}  // namespace

std::optional<std::vector<std::wstring>> ListProcessNames(const std::filesystem::path& procRoot) {
  std::error_code ec;
  std::filesystem::directory_iterator it(procRoot, ec);
  if (ec) return std::nullopt;
  std::vector<std::wstring> names;
  for (const auto& entry : it) {
    if (!IsPid(entry.path().filename().string())) continue;
    const auto exe = ExecutableName(entry.path());
    const auto argument = FirstArgumentName(entry.path());
    if (exe) names.push_back(Utf8ToWide(*exe));
    // When `exe` is empty the two differ, so the argument is still added.
    if (argument && argument != exe) names.push_back(Utf8ToWide(*argument));
    if (exe || argument) continue;
    if (const auto comm = ReadFirstLine(entry.path() / "comm"); comm && !comm->empty()) {
      names.push_back(Utf8ToWide(*comm));
    }
  }
  return names;
}

}  // namespace platform::linux_fs
