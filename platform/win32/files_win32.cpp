#include <windows.h>

#include "platform/windows/names_fence.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

using win32::ToWide;

// Closes a handle when it goes.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { Close(); }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Closes now; false when closing reported an error.
  bool Close() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle == INVALID_HANDLE_VALUE || ::CloseHandle(handle);
  }

 private:
  HANDLE handle_;
};

}  // namespace

bool ReadRegularFile(const std::string& path, std::uint64_t limit, std::vector<std::uint8_t>& out) {
  out.clear();
  const auto wide = ToWide(path);
  if (path.empty() || !wide) return false;
  // The link itself is opened, and then refused: what a link names is not
  // the file that was checked.
  const OwnedHandle file(
      CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  LARGE_INTEGER size{};
  if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      !GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
      static_cast<std::uint64_t>(size.QuadPart) > limit) {
    return false;
  }
  out.resize(static_cast<std::size_t>(size.QuadPart));
  std::size_t done = 0;
  while (done < out.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(file.get(), out.data() + done, chunk, &got, nullptr) || got == 0) break;
    done += got;
  }
  // A file that grew or shrank while being read is not what was measured.
  char extra = 0;
  DWORD more = 0;
  const bool atEnd = ReadFile(file.get(), &extra, 1, &more, nullptr) && more == 0;
  if (done != out.size() || !atEnd) {
    out.clear();
    return false;
  }
  return true;
}

// Windows keeps no permission bits; `mode` has nothing to set there.
bool WriteNewFile(const std::string& path, std::span<const std::uint8_t> bytes, unsigned /*mode*/) {
  const auto wide = ToWide(path);
  if (path.empty() || !wide) return false;
  // CREATE_NEW fails on anything already at the path, a link included.
  OwnedHandle file(CreateFileW(wide->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  bool ok = true;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    ok = WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr) && written > 0;
    done += written;
  }
  ok = FlushFileBuffers(file.get()) && ok;
  ok = file.Close() && ok;
  if (!ok) DeleteFileW(wide->c_str());
  return ok;
}

bool RemoveFile(const std::string& path) {
  const auto wide = ToWide(path);
  if (path.empty() || !wide) return false;
  if (DeleteFileW(wide->c_str())) return true;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

namespace {

// Removes what a folder holds, then the folder. Each listing is walked once:
// a file another program holds open stays listed after its deletion until
// it is closed, so listing again until the folder is empty could go on for
// ever. Links are removed themselves, never followed.
void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW entry{};
  const HANDLE find = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &entry,
                                       FindExSearchNameMatch, nullptr, 0);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      const DWORD attributes = entry.dwFileAttributes;
      const bool isLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
      }
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        DeleteFileW(path.c_str());
      } else if (isLink) {
        RemoveDirectoryW(path.c_str());
      } else {
        RemoveTree(path);
      }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  RemoveDirectoryW(folder.c_str());
}

}  // namespace

void RemoveFolder(const std::string& path) {
  const auto wide = ToWide(path);
  if (path.empty() || !wide) return;
  std::wstring folder = *wide;
  while (folder.size() > 1 && win32::IsSeparator(folder.back())) folder.pop_back();
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      SetFileAttributesW(folder.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    DeleteFileW(folder.c_str());
    return;
  }
  // A link to a folder goes, not what it names.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    RemoveDirectoryW(folder.c_str());
    return;
  }
  RemoveTree(folder);
}

}  // namespace platform
