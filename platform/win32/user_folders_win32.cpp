#include <windows.h>

#include <shlobj.h>

#include "platform/windows/names_fence.h"

#include <array>
#include <cstdlib>

#include "platform/random.h"
#include "platform/user_folders.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

using win32::IsSeparator;
using win32::ToUtf8;
using win32::ToWide;

// "C:\..." or "\\server\share\...": a path that means the same from any
// current folder and drive.
bool IsAbsolute(const std::wstring& path) {
  if (path.size() >= 3 && path[1] == L':' && IsSeparator(path[2])) return true;
  return path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
}

std::optional<std::wstring> WideEnvironmentValue(const wchar_t* name) {
  const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::wstring value(needed, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), needed);
  // The variable grew between the two calls: read as not set this time.
  if (length >= needed) return std::nullopt;
  value.resize(length);
  return value;
}

std::wstring KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path != nullptr) {
    folder = path;
  }
  CoTaskMemFree(path);
  return folder;
}

// The folder an environment variable names when it is absolute, else the
// system's known folder; the variable lets a test or a portable install
// put the folder elsewhere.
std::string FolderFrom(const wchar_t* variable, REFKNOWNFOLDERID id) {
  if (const auto named = WideEnvironmentValue(variable); named && IsAbsolute(*named)) {
    return ToUtf8(*named);
  }
  const std::wstring known = KnownFolder(id);
  return IsAbsolute(known) ? ToUtf8(known) : std::string();
}

// A real folder, not a link or junction planted in its place.
bool IsRealFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool EnsureFolder(const std::wstring& path) {
  return (CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) &&
         IsRealFolder(path);
}

}  // namespace

std::string HomeFolder() { return FolderFrom(L"USERPROFILE", FOLDERID_Profile); }

// Per-user data roams with the user's profile.
std::string UserDataFolder() { return FolderFrom(L"APPDATA", FOLDERID_RoamingAppData); }

// Configuration is kept with the data, as Windows programs do.
std::string UserConfigFolder() { return UserDataFolder(); }

std::string PrivateTempFolder(const std::string& name) {
  const auto wideName = ToWide(name);
  if (name.empty() || !wideName || name.find_first_of("\\/:") != std::string::npos) return {};
  // The temporary folder (from TMP or TEMP, else the profile's) is inside
  // the user's profile, which other users cannot reach.
  std::array<wchar_t, MAX_PATH + 1> buffer{};
  const DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  if (length == 0 || length >= buffer.size()) return {};
  std::wstring base(buffer.data(), length);
  if (!IsSeparator(base.back())) base += L'\\';
  if (!IsAbsolute(base)) return {};
  const std::wstring path = base + *wideName;
  if (EnsureFolder(path)) return ToUtf8(path);
  // The usual name is taken by something else: use a fresh folder that only
  // this process can have made.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::array<std::uint8_t, 4> bytes{};
    if (!FillRandom(bytes)) return {};
    std::wstring fresh = path + L"-";
    for (const auto byte : bytes) {
      fresh += L"0123456789abcdef"[byte >> 4];
      fresh += L"0123456789abcdef"[byte & 15];
    }
    if (CreateDirectoryW(fresh.c_str(), nullptr)) return ToUtf8(fresh);
  }
  return {};
}

std::optional<std::string> EnvironmentValue(const char* name) {
  if (name == nullptr) return std::nullopt;
  const std::wstring wide = Utf8ToWide(name);
  const auto value = WideEnvironmentValue(wide.c_str());
  if (!value) return std::nullopt;
  return ToUtf8(*value);
}

}  // namespace platform
