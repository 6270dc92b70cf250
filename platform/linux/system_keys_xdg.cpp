/*
 * Resolves backslash-separated key names to folders under a root and reads a value as the first
 * line of a file there. A lookup converts the wide key to UTF-8, splits it and walks down one
 * folder per part, checking each part before it touches the disk. ReadValue builds on the same
 * walk, then looks for a regular file in the folder it reached. A missing or rejected part ends
 * the lookup with nothing, and no result is cached between calls.
 */
#include "platform/linux/system_keys_xdg.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "platform/linux/proc_text.h"
#include "platform/utf8.h"

namespace platform::linux_fs {
namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The size test comes first because this form of std::equal takes no end for `b` and would read
// past a shorter one.
bool EqualsIgnoringAsciiCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

// A name part is safe when it names one entry inside its folder.
bool IsSafePart(const std::string& part) {
  return !part.empty() && part != "." && part != ".." && part.find('/') == std::string::npos &&
         part.find('\0') == std::string::npos;
}

// The entry of `folder` called `name`, matched exactly first, then without
// regard to ASCII case.
std::optional<std::filesystem::path> FindEntry(const std::filesystem::path& folder,
                                               const std::string& name, bool wantFolder) {
  std::error_code ec;
  const auto exact = folder / name;
  const auto status = std::filesystem::status(exact, ec);
  if (!ec && (wantFolder ? std::filesystem::is_directory(status)
                         : std::filesystem::is_regular_file(status))) {
    return exact;
  }
  // Also reached when the exact name exists but is of the wrong kind, such as a file where a
  // folder is wanted.
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  for (const auto& entry : it) {
    if (!EqualsIgnoringAsciiCase(entry.path().filename().string(), name)) continue;
    const bool isFolder = entry.is_directory(ec);
    // Directory order is unspecified, so among entries that differ only in case the first one
    // listed with the right kind wins.
    if (wantFolder ? isFolder : entry.is_regular_file(ec)) return entry.path();
  }
  return std::nullopt;
}

}  // namespace

std::filesystem::path DefaultSystemKeysRoot() { return "/etc/xdg/quenmoor/system-keys"; }

XdgSystemKeys::XdgSystemKeys(std::filesystem::path root) : root_(std::move(root)) {}

std::optional<std::filesystem::path> XdgSystemKeys::FindKey(const std::wstring& key) const {
  const std::string narrow = WideToUtf8(key);
  // Leading, trailing and doubled separators name no part of their own.
  std::vector<std::string> parts;
  std::size_t start = 0;
  // With "A\\B" (two separators, size 4) the ranges are 0-1, 2-2 and 3-4; the empty one is
  // dropped, and start becomes 5, which ends the loop.
  while (start <= narrow.size()) {
    const auto end = std::min(narrow.find('\\', start), narrow.size());
    if (end > start) parts.push_back(narrow.substr(start, end - start));
    start = end + 1;
  }
  // Without this, an empty key or one made only of separators would resolve to the root itself.
  if (parts.empty()) return std::nullopt;
  std::filesystem::path folder = root_;
  for (const auto& part : parts) {
    if (!IsSafePart(part)) return std::nullopt;
    auto next = FindEntry(folder, part, true);
    if (!next) return std::nullopt;
    folder = std::move(*next);
  }
  return folder;
}

bool XdgSystemKeys::KeyExists(const std::wstring& key) const { return FindKey(key).has_value(); }

std::optional<std::wstring> XdgSystemKeys::ReadValue(const std::wstring& key,
                                                     const std::wstring& name) const {
  const auto folder = FindKey(key);
  if (!folder) return std::nullopt;
  const std::string narrow = WideToUtf8(name);
  // The value name is not split at backslashes as a key is: it has to be one file name.
  if (!IsSafePart(narrow)) return std::nullopt;
  const auto file = FindEntry(*folder, narrow, false);
  if (!file) return std::nullopt;
  auto line = ReadFirstLine(*file);
  if (!line) return std::nullopt;
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return Utf8ToWide(*line);
}

}  // namespace platform::linux_fs
