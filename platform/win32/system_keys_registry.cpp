#include <windows.h>

#include "platform/windows/names_fence.h"

#include <algorithm>
#include <vector>

#include "platform/win32/system_keys_registry.h"

namespace platform::win32 {
namespace {

// Products of either bitness announce themselves: a 32-bit installer's keys
// live in the 32-bit view of the machine's software key, a 64-bit one's in
// the other. The 32-bit view is read first.
constexpr REGSAM kViews[] = {KEY_WOW64_32KEY, KEY_WOW64_64KEY};

HKEY RootKey(RegistryRoot root) {
  return root == RegistryRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

// Closes a registry key when it goes.
class OpenKey {
 public:
  OpenKey(HKEY root, const std::wstring& path, REGSAM access) {
    for (const REGSAM view : kViews) {
      if (RegOpenKeyExW(root, path.c_str(), 0, access | view, &key_) == ERROR_SUCCESS) return;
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

RegistrySystemKeys::RegistrySystemKeys(RegistryRoot root, std::wstring base)
    : root_(root), base_(std::move(base)) {}

std::optional<std::wstring> RegistrySystemKeys::PathOf(const std::wstring& key) const {
  if (key.find(L'\0') != std::wstring::npos || base_.find(L'\0') != std::wstring::npos) {
    return std::nullopt;
  }
  std::wstring path;
  bool hasPart = false;
  const auto append = [&](const std::wstring& text, bool counts) {
    std::size_t start = 0;
    while (start <= text.size()) {
      const auto end = std::min(text.find(L'\\', start), text.size());
      if (end > start) {
        if (!path.empty()) path += L'\\';
        path.append(text, start, end - start);
        hasPart = hasPart || counts;
      }
      start = end + 1;
    }
  };
  append(base_, false);
  append(key, true);
  if (!hasPart) return std::nullopt;
  return path;
}

bool RegistrySystemKeys::KeyExists(const std::wstring& key) const {
  const auto path = PathOf(key);
  return path && OpenKey(RootKey(root_), *path, KEY_QUERY_VALUE).get() != nullptr;
}

std::optional<std::wstring> RegistrySystemKeys::ReadValue(const std::wstring& key,
                                                          const std::wstring& name) const {
  const auto path = PathOf(key);
  if (!path || name.find(L'\0') != std::wstring::npos) return std::nullopt;
  const OpenKey opened(RootKey(root_), *path, KEY_QUERY_VALUE);
  if (opened.get() == nullptr) return std::nullopt;
  // The value may grow between asking for its size and reading it: ask again.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegQueryValueExW(opened.get(), name.c_str(), nullptr, &type, nullptr, &bytes) !=
        ERROR_SUCCESS) {
      return std::nullopt;
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    const LSTATUS status = RegQueryValueExW(opened.get(), name.c_str(), nullptr, &type,
                                            reinterpret_cast<BYTE*>(buffer.data()), &size);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
    // A stored text need not end with a NUL, and may hold one early: the
    // text is what comes before the first.
    std::wstring text(buffer.data(), size / sizeof(wchar_t));
    const auto nul = text.find(L'\0');
    if (nul != std::wstring::npos) text.resize(nul);
    return text;
  }
  return std::nullopt;
}

}  // namespace platform::win32
