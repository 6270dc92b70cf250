// A stand-in for the upgrade's installer, for the tests of the Windows
// launcher: it installs nothing. It writes the path it was started from to
// "installer-path", then its arguments, one a line, to "installer-args", in
// the folder named by KX_INSTALLER_RECORD, each file in UTF-8 and replaced
// whole, so a reader never sees half of one.
#include <windows.h>

#include <shellapi.h>

#include <string>

namespace {

// The demo portal's tampered variant changes a byte of this text, so a
// tampered copy still runs and records its start if a faulty check let it
// through.
volatile const char kPurpose[] = "Demo installer: installs nothing.";

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

bool WriteWhole(const std::wstring& folder, const wchar_t* name, const std::string& text) {
  const std::wstring target = folder + L"\\" + name;
  const std::wstring temporary = target + L".part";
  const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok =
      WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
      written == text.size();
  CloseHandle(file);
  return ok && MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t folder[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"KX_INSTALLER_RECORD", folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return kPurpose[0] == 'D' ? 0 : 3;

  wchar_t self[MAX_PATH];
  const DWORD selfLength = GetModuleFileNameW(nullptr, self, MAX_PATH);
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr) return 1;
  std::string args;
  for (int i = 1; i < count; ++i) args += Utf8(words[i]) + "\n";
  LocalFree(words);

  const bool ok = WriteWhole(folder, L"installer-path", Utf8({self, selfLength}) + "\n") &&
                  WriteWhole(folder, L"installer-args", args);
  return ok ? 0 : 2;
}
