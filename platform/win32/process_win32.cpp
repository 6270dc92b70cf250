/*
 * Starts programs, plain or elevated, hands web addresses to the shell, and answers questions
 * about files, this process and the system. Text arrives as narrow strings and is converted to
 * wide first; a failed conversion ends the call before anything starts. Both ways of starting a
 * program share ProgramPath and WideArguments, then part: CreateProcessW gets one command line,
 * ShellExecuteExW a file and its parameters. No state is kept between calls.
 */
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include "platform/windows/names_fence.h"

#include <algorithm>
#include <string_view>

#include "platform/process.h"
#include "platform/win32/command_line.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

using win32::IsSeparator;
using win32::ToUtf8;
using win32::ToWide;

bool IsFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The program named without a folder, looked up in the PATH folders only:
// CreateProcessW's own search would try the launcher's folder and the
// current folder first, where a downloaded file could stand in for it.
std::optional<std::wstring> FindOnPath(const std::wstring& name) {
  // Any dot counts as an extension: "tool" is looked up as "tool.exe", "tool.1" as it stands.
  const bool hasExtension = name.find(L'.') != std::wstring::npos;
  const DWORD needed = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::wstring path(needed, L'\0');
  // The size asked for counts the final NUL, the length returned here does not, so the resize
  // drops it.
  path.resize(GetEnvironmentVariableW(L"PATH", path.data(), needed));
  std::size_t start = 0;
  // With "C:\a;D:\b" (9 characters) start goes 0, 5, 10, and 10 ends the loop; the last entry
  // needs no semicolon after it.
  while (start <= path.size()) {
    const auto end = std::min(path.find(L';', start), path.size());
    std::wstring folder = path.substr(start, end - start);
    start = end + 1;
    if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') {
      folder = folder.substr(1, folder.size() - 2);
    }
    // Must come before back(), which needs a character; an empty entry would also turn into the
    // root of the current drive.
    if (folder.empty()) continue;
    if (!IsSeparator(folder.back())) folder += L'\\';
    const std::wstring candidate = folder + name + (hasExtension ? L"" : L".exe");
    if (IsFile(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::wstring> ProgramPath(const std::string& program) {
  const auto wide = ToWide(program);
  if (program.empty() || !wide) return std::nullopt;
  // A name with a separator or colon is taken as a path and returned without checking that the
  // file exists.
  if (wide->find_first_of(L"\\/:") == std::wstring::npos) return FindOnPath(*wide);
  return wide;
}

// One argument that fails to convert drops the whole list, so a program is never started with some
// missing.
std::optional<std::vector<std::wstring>> WideArguments(const std::vector<std::string>& args) {
  std::vector<std::wstring> wide;
  wide.reserve(args.size());
  for (const auto& arg : args) {
    auto converted = ToWide(arg);
    if (!converted) return std::nullopt;
    wide.push_back(std::move(*converted));
  }
  return wide;
}

// Only web addresses go to the shell: given any other text, the shell would
// open a local file or start a program.
bool IsWebAddress(const std::string& url) {
  const auto schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos) return false;
  std::string scheme = url.substr(0, schemeEnd);
  for (auto& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return (scheme == "http" || scheme == "https") && url.size() > schemeEnd + 3 &&
         url.find_first_of(std::string_view("\0\r\n\t \"", 6)) == std::string::npos;
}

bool OpenWithShell(const std::string& url) {
  const auto wide = ToWide(url);
  if (!IsWebAddress(url) || !wide) return false;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  // NOASYNC finishes the launch before the call returns, so it does not depend on this thread
  // living on; NO_UI turns an error box into a false result.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = wide->c_str();
  info.nShow = SW_NORMAL;
  return ShellExecuteExW(&info);
}

}  // namespace

bool StartProgram(const std::string& program, const std::vector<std::string>& args,
                  const StartOptions& options) {
  const auto path = ProgramPath(program);
  const auto wideArgs = WideArguments(args);
  if (!path || !wideArgs) return false;
  // Kept non-const because CreateProcessW may write into the command line buffer.
  auto line = win32::CommandLine(*path, *wideArgs);
  if (!line) return false;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  const DWORD flags =
      CREATE_UNICODE_ENVIRONMENT | (options.newProcessGroup ? CREATE_NEW_PROCESS_GROUP : 0);
  // No handle is inherited; the program's end needs no collecting on
  // Windows once its handles are closed.
  if (!CreateProcessW(path->c_str(), line->data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                      &startup, &started)) {
    return false;
  }
  ::CloseHandle(started.hThread);
  ::CloseHandle(started.hProcess);
  return true;
}

ElevatedStart StartElevated(const std::string& program, const std::vector<std::string>& args,
                            std::chrono::milliseconds decisionWait) {
  const auto path = ProgramPath(program);
  const auto wideArgs = WideArguments(args);
  if (!path || !wideArgs || path->find(L'"') != std::wstring::npos) return ElevatedStart::Refused;
  std::wstring parameters;
  for (const auto& arg : *wideArgs) {
    if (!parameters.empty()) parameters += L' ';
    parameters += win32::QuoteArgument(arg);
  }
  // "runas" asks the user for elevation; a refusal is ERROR_CANCELLED.
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  // NOCLOSEPROCESS asks for the process handle, which this function must then close.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"runas";
  info.lpFile = path->c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_NORMAL;
  if (!ShellExecuteExW(&info)) return ElevatedStart::Refused;
  // The shell can succeed without giving a process handle; with nothing to wait on, that counts as
  // started.
  if (info.hProcess == nullptr) return ElevatedStart::Started;
  // A negative wait becomes 0, and the cap stays one below INFINITE so that a huge wait still
  // ends.
  const auto wait = std::max<std::chrono::milliseconds::rep>(0, decisionWait.count());
  const DWORD waited = WaitForSingleObject(
      info.hProcess, static_cast<DWORD>(std::min<decltype(wait)>(wait, INFINITE - 1)));
  ElevatedStart result = ElevatedStart::Started;
  DWORD code = 0;
  // Only a non-zero exit within the wait is a refusal: with a wait of 500 ms, exit code 1 after
  // 200 ms gives Refused, after 700 ms Started.
  if (waited == WAIT_OBJECT_0 && GetExitCodeProcess(info.hProcess, &code) && code != 0) {
    result = ElevatedStart::Refused;
  }
  ::CloseHandle(info.hProcess);
  return result;
}

bool StartSystemBrowser(const std::string& url) { return OpenWithShell(url); }

bool StartDefaultHandler(const std::string& url) { return OpenWithShell(url); }

std::string OwnExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A truncated path returns the full buffer size, so only a smaller length proves the path is
    // whole.
    if (length < path.size()) {
      path.resize(length);
      return ToUtf8(path);
    }
    // The buffer doubles from 260 up to 33280, and a path that does not fit even there gives an
    // empty string.
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

bool FileExists(const std::string& path) {
  const auto wide = ToWide(path);
  return !path.empty() && wide && IsFile(*wide);
}

// The counterpart of the superuser: a member of the administrators running
// elevated.
bool IsEffectiveRoot() { return IsUserAnAdmin(); }

int NativeOsBits() {
  // A 64-bit build can only run on a 64-bit system; a 32-bit one asks whether it runs under WOW64,
  // and a failed query counts as 32.
  if constexpr (sizeof(void*) == 8) return 64;
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64 ? 64 : 32;
}

}  // namespace platform
