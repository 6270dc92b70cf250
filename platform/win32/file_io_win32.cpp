#include <windows.h>

#include "platform/windows/names_fence.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/file_io.h"
#include "platform/random.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

using win32::IsSeparator;
using win32::ToWide;

// The new file of a replacement is the target's name, this infix and six
// random characters.
constexpr std::string_view kReplacementInfix = ".tmp-";
constexpr std::size_t kReplacementRandom = 6;

// Readers, writers and a replacement's move never block each other.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Another program (a scanner, an indexer) may hold the target open without
// FILE_SHARE_DELETE for a moment; the move is tried again for about a second.
constexpr int kMoveAttempts = 20;
constexpr auto kMoveRetryPause = std::chrono::milliseconds(50);

HANDLE Native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t Stored(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<std::intptr_t>(handle);
}

void CloseStored(std::intptr_t& handle) {
  if (handle >= 0) ::CloseHandle(Native(handle));
  handle = -1;
}

bool WriteAll(HANDLE file, std::span<const char> bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes = bytes.subspan(written);
  }
  return true;
}

std::optional<std::size_t> ReadSome(HANDLE file, std::span<char> into, OVERLAPPED* at) {
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1u << 30));
  DWORD got = 0;
  if (ReadFile(file, into.data(), chunk, &got, at)) return got;
  // Reading at or past the end with an offset reports the end as an error.
  if (GetLastError() == ERROR_HANDLE_EOF) return 0;
  return std::nullopt;
}

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool MakeFolder(const std::wstring& path) {
  if (CreateDirectoryW(path.c_str(), nullptr)) return true;
  return GetLastError() == ERROR_ALREADY_EXISTS && IsFolder(path);
}

std::size_t LastSeparator(const std::string& path) { return path.find_last_of("\\/"); }

std::string FolderOf(const std::string& path) {
  const auto separator = LastSeparator(path);
  if (separator == std::string::npos) return ".";
  return path.substr(0, separator + 1);
}

// The length of the part of `path` that names no folder to create: "C:\",
// "\\server\share\", a leading separator, or nothing for a relative path.
std::size_t RootLength(const std::wstring& path) {
  if (path.size() >= 2 && path[1] == L':') {
    return path.size() >= 3 && IsSeparator(path[2]) ? 3 : 2;
  }
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    std::size_t at = 2;
    for (int part = 0; part < 2 && at < path.size(); ++part) {
      while (at < path.size() && !IsSeparator(path[at])) ++at;
      if (at < path.size()) ++at;
    }
    return at;
  }
  return !path.empty() && IsSeparator(path[0]) ? 1 : 0;
}

std::string RandomSuffix() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::array<std::uint8_t, kReplacementRandom> bytes{};
  if (!FillRandom(bytes)) return {};
  std::string suffix;
  for (const auto byte : bytes) suffix += kAlphabet[byte % (sizeof(kAlphabet) - 1)];
  return suffix;
}

bool IsHeld(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
         error == ERROR_LOCK_VIOLATION;
}

// The NT form of a path, which a rename by handle takes: "\??\C:\..." or
// "\??\UNC\server\share\...".
std::optional<std::wstring> NtPath(const std::wstring& path) {
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return std::nullopt;
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return std::nullopt;
  full.resize(length);
  if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return std::nullopt;
  if (full.starts_with(L"\\\\")) return L"\\??\\UNC\\" + full.substr(2);
  return L"\\??\\" + full;
}

enum class Rename { Done, Held, Failed, Unsupported };

// The rename request that takes flags (FileRenameInfoEx, Windows 10); the
// compiler's headers declare it only for a later system version than the
// flags themselves.
constexpr auto kRenameWithFlags = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// Renames the open file over `target` with POSIX semantics: the target may
// be open in readers that share delete, which keep reading the old file. A
// system before Windows 10 (and Wine) does not know this request.
Rename RenameOpenFile(HANDLE file, const std::wstring& target) {
  const auto name = NtPath(target);
  if (!name) return Rename::Unsupported;
  const std::size_t nameBytes = name->size() * sizeof(wchar_t);
  std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(nameBytes);
  std::copy(name->begin(), name->end(), info->FileName);
  if (SetFileInformationByHandle(file, kRenameWithFlags, info, static_cast<DWORD>(buffer.size()))) {
    return Rename::Done;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_INVALID_PARAMETER || error == ERROR_INVALID_FUNCTION ||
      error == ERROR_NOT_SUPPORTED) {
    return Rename::Unsupported;
  }
  return IsHeld(error) ? Rename::Held : Rename::Failed;
}

// Puts the new file, still open in `file`, in the target's place and
// closes it. The rename by handle comes first; where the system does not
// know it, MoveFileExW replaces a target that no one holds open.
bool MoveIntoPlace(std::intptr_t& file, const std::wstring& from, const std::wstring& to) {
  for (int attempt = 1;; ++attempt) {
    const Rename renamed = RenameOpenFile(Native(file), to);
    if (renamed == Rename::Done) {
      // Flushing after the rename makes the new name durable too.
      FlushFileBuffers(Native(file));
      CloseStored(file);
      return true;
    }
    if (renamed == Rename::Unsupported) break;
    if (renamed == Rename::Failed || attempt == kMoveAttempts) return false;
    std::this_thread::sleep_for(kMoveRetryPause);
  }
  CloseStored(file);
  for (int attempt = 1;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    if (!IsHeld(GetLastError()) || attempt == kMoveAttempts) return false;
    std::this_thread::sleep_for(kMoveRetryPause);
  }
}

}  // namespace

InputFile::~InputFile() { CloseStored(handle_); }

InputFile::OpenResult InputFile::Open(const std::string& path) {
  CloseStored(handle_);
  const auto wide = ToWide(path);
  if (path.empty() || !wide) return OpenResult::Failed;
  // A folder cannot be opened without FILE_FLAG_BACKUP_SEMANTICS, so it
  // fails here like any other thing that is not a file.
  HANDLE file = CreateFileW(wide->c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? OpenResult::Missing
                                                                          : OpenResult::Failed;
  }
  LARGE_INTEGER size{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
    ::CloseHandle(file);
    return OpenResult::Failed;
  }
  handle_ = Stored(file);
  size_ = static_cast<std::uint64_t>(size.QuadPart);
  mode_ = 0600;
  return OpenResult::Opened;
}

std::optional<std::size_t> InputFile::Read(std::span<char> into) {
  if (handle_ < 0) return std::nullopt;
  return ReadSome(Native(handle_), into, nullptr);
}

std::optional<std::size_t> InputFile::ReadAt(std::uint64_t offset, std::span<char> into) {
  if (handle_ < 0) return std::nullopt;
  // A read at an offset moves a synchronous handle's position; it is put
  // back afterwards.
  LARGE_INTEGER position{};
  if (!SetFilePointerEx(Native(handle_), LARGE_INTEGER{}, &position, FILE_CURRENT)) {
    return std::nullopt;
  }
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const auto got = ReadSome(Native(handle_), into, &at);
  if (!SetFilePointerEx(Native(handle_), position, nullptr, FILE_BEGIN)) return std::nullopt;
  return got;
}

OutputFile::~OutputFile() { CloseStored(handle_); }

bool OutputFile::Create(const std::string& path) {
  CloseStored(handle_);
  const auto wide = ToWide(path);
  if (path.empty() || !wide) return false;
  handle_ = Stored(CreateFileW(wide->c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                               nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  return handle_ >= 0;
}

bool OutputFile::Write(std::span<const char> bytes) {
  return handle_ >= 0 && WriteAll(Native(handle_), bytes);
}

bool OutputFile::Close() {
  const std::intptr_t handle = handle_;
  handle_ = -1;
  return handle < 0 || ::CloseHandle(Native(handle));
}

FileLock::FileLock(const std::string& path) {
  const auto wide = ToWide(path);
  if (path.empty() || !wide) return;
  // The link itself is opened, never what it names.
  handle_ = Stored(CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                               nullptr));
  if (handle_ < 0) return;
  // Byte-range locks belong to the handle, so another FileLock in this
  // process waits as one in another process does.
  OVERLAPPED whole{};
  locked_ = LockFileEx(Native(handle_), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole);
}

FileLock::~FileLock() { CloseStored(handle_); }

ReplacementFile::~ReplacementFile() { Discard(); }

void ReplacementFile::Discard() {
  CloseStored(handle_);
  if (const auto wide = ToWide(temporary_); wide && !temporary_.empty()) {
    DeleteFileW(wide->c_str());
  }
  temporary_.clear();
}

// Windows keeps no permission bits; `mode` has nothing to set there.
bool ReplacementFile::Create(const std::string& target, unsigned /*mode*/) {
  Discard();
  if (target.empty() || !ToWide(target) || IsSeparator(target.back())) return false;
  // A name already taken is a collision of the random part; another draw
  // solves it.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string suffix = RandomSuffix();
    if (suffix.empty()) return false;
    const std::string candidate = target + std::string(kReplacementInfix) + suffix;
    const auto wide = ToWide(candidate);
    // DELETE access lets Commit rename the file through this handle.
    HANDLE file =
        CreateFileW(wide->c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      handle_ = Stored(file);
      target_ = target;
      temporary_ = candidate;
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

bool ReplacementFile::Write(std::span<const char> bytes) {
  return handle_ >= 0 && WriteAll(Native(handle_), bytes);
}

bool ReplacementFile::Commit() {
  if (handle_ < 0) return false;
  if (!FlushFileBuffers(Native(handle_)) ||
      !MoveIntoPlace(handle_, *ToWide(temporary_), *ToWide(target_))) {
    Discard();
    return false;
  }
  temporary_.clear();
  return true;
}

void RemoveStaleReplacements(const std::string& target) {
  if (target.empty() || !ToWide(target)) return;
  const std::string folder = FolderOf(target);
  const auto separator = LastSeparator(target);
  const std::string prefix =
      (separator == std::string::npos ? target : target.substr(separator + 1)) +
      std::string(kReplacementInfix);
  const std::string base = separator == std::string::npos ? std::string() : folder;
  const std::wstring pattern = *ToWide(base + prefix + "*");
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = win32::ToUtf8(found.cFileName);
    if (name.size() == prefix.size() + kReplacementRandom && name.starts_with(prefix) &&
        (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      DeleteFileW(ToWide(base + name)->c_str());
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

bool ReplaceFileContent(const std::string& target, std::span<const char> bytes, unsigned mode) {
  ReplacementFile file;
  return file.Create(target, mode) && file.Write(bytes) && file.Commit();
}

bool CreateFolderPath(const std::string& path) {
  const auto wide = ToWide(path);
  if (path.empty() || !wide) return false;
  const std::size_t root = RootLength(*wide);
  for (std::size_t at = root; at < wide->size(); ++at) {
    if (!IsSeparator((*wide)[at]) || at == root) continue;
    const std::wstring prefix = wide->substr(0, at);
    if (!IsFolder(prefix) && !MakeFolder(prefix)) return false;
  }
  if (IsSeparator(wide->back())) return IsFolder(*wide);
  return MakeFolder(*wide);
}

}  // namespace platform
