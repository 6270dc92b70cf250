// A small key-value lookup for system-wide configuration: keys named by
// backslash-separated paths ("SOFTWARE\Maker\Product"), each holding named
// text values. Products announce themselves here (the portal browser's
// install folder, internet-cafe client software).
#pragma once

#include <optional>
#include <string>

namespace platform {

class SystemKeys {
 public:
  virtual ~SystemKeys() = default;
  // True when the key exists and may be read.
  virtual bool KeyExists(const std::wstring& key) const = 0;
  // The named value of a key, or nothing when the key or the value is missing.
  virtual std::optional<std::wstring> ReadValue(const std::wstring& key,
                                                const std::wstring& name) const = 0;
};

}  // namespace platform
