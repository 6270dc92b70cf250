// The system key lookup on Linux: a folder tree of system configuration
// (by default under /etc/xdg). Each key is a folder, its path components the
// key's backslash-separated parts; each value is a file in that folder whose
// first line is the value's text. Names match without regard to ASCII
// letter case, as desktop system keys do.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/system_keys.h"

namespace platform::linux_fs {

// The folder system keys are read from when no other root is given.
std::filesystem::path DefaultSystemKeysRoot();

class XdgSystemKeys final : public SystemKeys {
 public:
  explicit XdgSystemKeys(std::filesystem::path root = DefaultSystemKeysRoot());

  bool KeyExists(const std::wstring& key) const override;
  std::optional<std::wstring> ReadValue(const std::wstring& key,
                                        const std::wstring& name) const override;

  // The folder of a key, or nothing when the key is missing or its name
  // could leave the root (a "." or ".." part, a slash, a NUL).
  std::optional<std::filesystem::path> FindKey(const std::wstring& key) const;

 private:
  std::filesystem::path root_;
};

}  // namespace platform::linux_fs
