// System-wide keys read from the machine's part of the registry.
#pragma once

#include "platform/system_keys.h"

namespace platform::win32 {

// Keys under HKEY_LOCAL_MACHINE, in the registry view of this process.
class RegistryKeys final : public SystemKeys {
 public:
  bool KeyExists(const std::wstring& key) const override;
  std::optional<std::wstring> ReadValue(const std::wstring& key,
                                        const std::wstring& name) const override;
};

}  // namespace platform::win32
