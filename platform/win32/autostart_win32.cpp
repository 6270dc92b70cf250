#include <windows.h>

#include "platform/windows/names_fence.h"

#include <string_view>

#include "platform/autostart.h"
#include "platform/command_words.h"
#include "platform/win32/command_line.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

using win32::ToUtf8;
using win32::ToWide;

// The user's Run key: each value is a command line the session starts.
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// A value name the Run key can hold as given: no separator, no NUL.
std::optional<std::wstring> ValueName(const std::string& name) {
  if (name.empty() || name.find_first_of("\\/") != std::string::npos) return std::nullopt;
  return ToWide(name);
}

// Closes a registry key when it goes.
class RunKey {
 public:
  RunKey(REGSAM access, bool create) {
    const LSTATUS status = create ? RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0,
                                                    access, nullptr, &key_, nullptr)
                                  : RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, access, &key_);
    if (status != ERROR_SUCCESS) key_ = nullptr;
  }
  RunKey(const RunKey&) = delete;
  RunKey& operator=(const RunKey&) = delete;
  ~RunKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

std::string AutoStartLocation(const std::string& name) {
  if (!ValueName(name)) return {};
  return "HKEY_CURRENT_USER\\" + ToUtf8(kRunKey) + "\\" + name;
}

std::string AutoStartCommand(const std::string& program, const std::vector<std::string>& args) {
  // The session reads the value as one command line; a line break has no
  // meaning there, and a quote cannot be part of a Windows path.
  if (HasLineBreak(program) || !ToWide(program)) return {};
  const auto line = win32::CommandLine(*ToWide(program), {});
  if (!line) return {};
  std::wstring command = *line;
  for (const auto& arg : args) {
    const auto wide = ToWide(arg);
    if (HasLineBreak(arg) || !wide) return {};
    command += L' ';
    command += IsPlainArgument(arg) ? *wide : win32::QuotedArgument(*wide);
  }
  return ToUtf8(command);
}

bool IsAutoStartSet(const std::string& name) {
  const auto value = ValueName(name);
  const RunKey key(KEY_QUERY_VALUE, false);
  return value && key.get() != nullptr &&
         RegQueryValueExW(key.get(), value->c_str(), nullptr, nullptr, nullptr, nullptr) ==
             ERROR_SUCCESS;
}

// The value is written in one call, so the session never sees half of it;
// the title and icon have no place in the Run key.
bool SetAutoStart(const AutoStartEntry& entry) {
  const auto value = ValueName(entry.name);
  const std::string command =
      entry.program.empty() ? std::string() : AutoStartCommand(entry.program, entry.args);
  if (!value || command.empty()) return false;
  const RunKey key(KEY_SET_VALUE, true);
  if (key.get() == nullptr) return false;
  const std::wstring wide = Utf8ToWide(command);
  const auto bytes = static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(key.get(), value->c_str(), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(wide.c_str()), bytes) == ERROR_SUCCESS;
}

bool RemoveAutoStart(const std::string& name) {
  const auto value = ValueName(name);
  const RunKey key(KEY_SET_VALUE, false);
  return value && key.get() != nullptr &&
         RegDeleteValueW(key.get(), value->c_str()) == ERROR_SUCCESS;
}

}  // namespace platform
