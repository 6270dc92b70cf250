#include <windows.h>

#include <sddl.h>
#include <shlobj.h>

#include "platform/windows/names_fence.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/files.h"
#include "platform/random.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

// Owned by the administrators, open to them and the system alone, and to no
// one through an inherited entry; files made inside inherit the same.
constexpr wchar_t kAdministratorsOnly[] = L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";

// The system's own temporary folder. Other users may create entries there
// too, which is why each folder is made fresh with its own access list.
std::wstring SystemTemporaryFolder() {
  std::array<wchar_t, MAX_PATH> windows{};
  const UINT length = GetSystemWindowsDirectoryW(windows.data(), MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return std::wstring(windows.data(), length) + L"\\Temp";
}

std::wstring RandomSuffix() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::array<std::uint8_t, 6> bytes{};
  if (!FillRandom(bytes)) return {};
  std::wstring suffix;
  for (const std::uint8_t b : bytes) suffix += static_cast<wchar_t>(kLetters[b % 36]);
  return suffix;
}

class SecurityDescriptor {
 public:
  explicit SecurityDescriptor(const wchar_t* text) {
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text, SDDL_REVISION_1, &descriptor_,
                                                              nullptr)) {
      descriptor_ = nullptr;
    }
  }
  SecurityDescriptor(const SecurityDescriptor&) = delete;
  SecurityDescriptor& operator=(const SecurityDescriptor&) = delete;
  ~SecurityDescriptor() {
    if (descriptor_ != nullptr) LocalFree(descriptor_);
  }
  PSECURITY_DESCRIPTOR get() const { return descriptor_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

// True when `sid` is this process's own user.
bool IsOwnUser(PSID sid) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<std::uint8_t> buffer(size);
  const bool read =
      size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) != FALSE;
  CloseHandle(token);
  return read && EqualSid(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, sid) != FALSE;
}

// True when the folder's owner is the administrators group, as it is for
// the folders made here, or this process's own user; never for a folder
// another user made under the name.
bool OwnedHere(const std::wstring& folder) {
  DWORD size = 0;
  GetFileSecurityW(folder.c_str(), OWNER_SECURITY_INFORMATION, nullptr, 0, &size);
  if (size == 0) return false;
  std::vector<std::uint8_t> buffer(size);
  auto* descriptor = reinterpret_cast<PSECURITY_DESCRIPTOR>(buffer.data());
  if (!GetFileSecurityW(folder.c_str(), OWNER_SECURITY_INFORMATION, descriptor, size, &size)) {
    return false;
  }
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || owner == nullptr) {
    return false;
  }
  return IsWellKnownSid(owner, WinBuiltinAdministratorsSid) != FALSE || IsOwnUser(owner);
}

}  // namespace

std::string CreateSystemPrivateFolder(const std::string& prefix) {
  const auto widePrefix = win32::ToWide(prefix);
  const std::wstring parent = SystemTemporaryFolder();
  if (!IsUserAnAdmin() || !widePrefix || parent.empty()) return {};
  const SecurityDescriptor descriptor(kAdministratorsOnly);
  if (descriptor.get() == nullptr) return {};
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.get(), FALSE};
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::wstring suffix = RandomSuffix();
    if (suffix.empty()) return {};
    const std::wstring folder = parent + L"\\" + *widePrefix + suffix;
    // A name someone else took already fails here; another one is tried.
    if (CreateDirectoryW(folder.c_str(), &attributes)) return win32::ToUtf8(folder);
    if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
  }
  return {};
}

void RemoveSystemPrivateFolders(const std::string& prefix, std::chrono::seconds minimumAge) {
  const auto widePrefix = win32::ToWide(prefix);
  const std::wstring parent = SystemTemporaryFolder();
  if (!IsUserAnAdmin() || !widePrefix || widePrefix->empty() || parent.empty()) return;
  const std::wstring pattern = parent + L"\\" + *widePrefix + L"*";
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const auto ticks = [](const FILETIME& t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  const std::uint64_t age = static_cast<std::uint64_t>(minimumAge.count()) * 10'000'000;
  do {
    // A link planted under the name would lead the removal elsewhere.
    const DWORD attributes = found.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      continue;
    }
    if (ticks(now) < ticks(found.ftLastWriteTime) + age) continue;
    const std::wstring folder = parent + L"\\" + found.cFileName;
    if (!OwnedHere(folder)) continue;
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(folder), ec);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace platform
