// The system key lookup on Windows: the registry. A key path is a sub-key of
// one of the registry's roots (the machine's by default), optionally below a
// base key, so tests can read a tree they make under the user's root.
#pragma once

#include <optional>
#include <string>

#include "platform/system_keys.h"

namespace platform::win32 {

enum class RegistryRoot {
  LocalMachine,
  CurrentUser,
};

class RegistrySystemKeys final : public SystemKeys {
 public:
  explicit RegistrySystemKeys(RegistryRoot root = RegistryRoot::LocalMachine,
                              std::wstring base = {});

  bool KeyExists(const std::wstring& key) const override;
  std::optional<std::wstring> ReadValue(const std::wstring& key,
                                        const std::wstring& name) const override;

  // The registry path of a key below the base: its backslash-separated
  // parts joined by single backslashes, since leading, trailing and doubled
  // separators name no part of their own. Nothing when no part is left or
  // the key holds a NUL.
  std::optional<std::wstring> PathOf(const std::wstring& key) const;

 private:
  RegistryRoot root_;
  std::wstring base_;
};

}  // namespace platform::win32
