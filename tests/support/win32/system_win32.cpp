#include <gtest/gtest.h>
#include <stdlib.h>
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <atomic>
#include <cstring>
#include <cwchar>

#include "tests/support/files.h"
#include "tests/support/system.h"

namespace kxtest {

namespace {

// Names the file a child started by InChild writes its result to.
constexpr wchar_t kChildResult[] = L"KX_TEST_CHILD_RESULT";

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

// One argument as CommandLineToArgvW and the C runtime read it back: quoted
// when it holds a blank or a quote, backslashes doubled only before a quote.
void AppendArgument(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line += L' ';
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t slashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    line.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    line += c;
  }
  line.append(slashes * 2, L'\\');
  line += L'"';
}

// This process's environment with each of `extra` set, as a block for
// CreateProcessW. Names compare without case, as Windows compares them.
std::wstring EnvironmentBlock(const std::vector<std::pair<std::wstring, std::wstring>>& extra) {
  std::wstring block;
  wchar_t* const strings = GetEnvironmentStringsW();
  for (const wchar_t* e = strings; *e != L'\0'; e += std::wcslen(e) + 1) {
    const std::wstring entry = e;
    bool replaced = false;
    for (const auto& [name, value] : extra) {
      replaced = replaced || (entry.size() > name.size() && entry[name.size()] == L'=' &&
                              _wcsnicmp(entry.c_str(), name.c_str(), name.size()) == 0);
    }
    if (!replaced) block += entry + L'\0';
  }
  FreeEnvironmentStringsW(strings);
  for (const auto& [name, value] : extra) block += name + L'=' + value + L'\0';
  block += L'\0';
  return block;
}

int Run(const std::vector<std::wstring>& argv,
        const std::vector<std::pair<std::wstring, std::wstring>>& extra) {
  if (argv.empty()) return -1;
  std::wstring line;
  for (const auto& arg : argv) AppendArgument(line, arg);
  std::wstring env = EnvironmentBlock(extra);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                      env.data(), nullptr, &startup, &process)) {
    return -1;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  const bool ended = GetExitCodeProcess(process.hProcess, &code) != 0;
  CloseHandle(process.hProcess);
  return ended ? static_cast<int>(code) : -1;
}

}  // namespace

void SetEnvironment(const std::string& name, const std::string& value) {
  _wputenv_s(Wide(name).c_str(), Wide(value).c_str());
}

void UnsetEnvironment(const std::string& name) { _wputenv_s(Wide(name).c_str(), L""); }

int ProcessId() { return static_cast<int>(GetCurrentProcessId()); }

std::filesystem::path SelfExecutable() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) return path.substr(0, n);
    path.resize(path.size() * 2);
  }
}

int RunToEnd(const std::vector<std::string>& argv,
             const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::wstring> wideArgs;
  for (const auto& arg : argv) wideArgs.push_back(Wide(arg));
  std::vector<std::pair<std::wstring, std::wstring>> wideExtra;
  for (const auto& [name, value] : extra) wideExtra.emplace_back(Wide(name), Wide(value));
  return Run(wideArgs, wideExtra);
}

std::optional<std::string> InChild(const std::function<std::string()>& body) {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  if (test == nullptr) return std::nullopt;
  // Which call of the running test this is, counted from 1.
  static const testing::TestInfo* counted = nullptr;
  static int calls = 0;
  if (counted != test) {
    counted = test;
    calls = 0;
  }
  const int call = ++calls;

  // In the started copy, the variable names the call to run and the file
  // for its text; an earlier call of the test gives nothing, so a test that
  // makes more than one fails rather than running the wrong body.
  if (const wchar_t* asked = _wgetenv(kChildResult); asked != nullptr && *asked != L'\0') {
    const std::wstring request = asked;
    const std::size_t bar = request.find(L'|');
    if (bar == std::wstring::npos || std::to_wstring(call) != request.substr(0, bar)) {
      return std::nullopt;
    }
    WriteFile(request.substr(bar + 1), body());
    std::fflush(nullptr);
    ExitProcess(0);
  }
  static std::atomic<int> children{0};
  const std::filesystem::path result =
      std::filesystem::path(testing::TempDir()) /
      ("kx-child-" + std::to_string(ProcessId()) + "-" + std::to_string(++children));
  std::error_code ignored;
  std::filesystem::remove(result, ignored);
  const std::wstring filter =
      L"--gtest_filter=" + Wide(test->test_suite_name()) + L"." + Wide(test->name());
  const int status = Run({SelfExecutable().wstring(), filter},
                         {{kChildResult, std::to_wstring(call) + L"|" + result.wstring()}});
  std::optional<std::string> text;
  if (status == 0 && std::filesystem::exists(result, ignored)) text = ReadFile(result);
  std::filesystem::remove(result, ignored);
  return text;
}

bool FileNameAllowed(const std::string& name) {
  if (name.empty() || name.back() == '.' || name.back() == ' ') return false;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || std::strchr("<>:\"/\\|?*", c) != nullptr) {
      return false;
    }
  }
  return true;
}

std::size_t PeakResidentKilobytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.PeakWorkingSetSize / 1024;
}

}  // namespace kxtest
