#include <windows.h>

#include "platform/windows/names_fence.h"

#include <vector>

#include "platform/win32/registry_keys.h"

namespace platform::win32 {
namespace {

// Closes a registry key when it goes.
class OpenKey {
 public:
  OpenKey(const std::wstring& path, REGSAM access) {
    if (path.find(L'\0') != std::wstring::npos ||
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, &key_) != ERROR_SUCCESS) {
      key_ = nullptr;
    }
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  ~OpenKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

bool RegistryKeys::KeyExists(const std::wstring& key) const {
  return OpenKey(key, KEY_QUERY_VALUE).get() != nullptr;
}

std::optional<std::wstring> RegistryKeys::ReadValue(const std::wstring& key,
                                                    const std::wstring& name) const {
  const OpenKey open(key, KEY_READ);
  if (open.get() == nullptr || name.find(L'\0') != std::wstring::npos) return std::nullopt;
  // A value may change between asking for its size and reading it, so the
  // read is repeated while the buffer turns out too small.
  DWORD size = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD type = 0;
    if (RegQueryValueExW(open.get(), name.c_str(), nullptr, &type, nullptr, &size) !=
        ERROR_SUCCESS) {
      return std::nullopt;
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    const LSTATUS status = RegQueryValueExW(open.get(), name.c_str(), nullptr, &type,
                                            reinterpret_cast<BYTE*>(buffer.data()), &got);
    if (status == ERROR_MORE_DATA) {
      size = got;
      continue;
    }
    if (status != ERROR_SUCCESS) return std::nullopt;
    // The stored text need not end with a NUL, and may hold one early.
    std::wstring text(buffer.data(), got / sizeof(wchar_t));
    if (const auto end = text.find(L'\0'); end != std::wstring::npos) text.resize(end);
    return text;
  }
  return std::nullopt;
}

}  // namespace platform::win32
