#include "forms/autorun.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace forms {
namespace {

namespace fs = std::filesystem;

constexpr char kEntryName[] = "Quenmoor.desktop";
constexpr char kSwitch[] = "/autorun";

std::string OwnExecutable() {
  std::error_code ec;
  std::string self = fs::read_symlink("/proc/self/exe", ec).string();
  if (ec) return {};
  // After a package upgrade replaced the running program, the link names
  // the old file with this mark; the path itself is where the new one is.
  constexpr std::string_view kDeleted = " (deleted)";
  if (self.ends_with(kDeleted)) self.erase(self.size() - kDeleted.size());
  return self;
}

}  // namespace

std::string AutoRunEntryPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  fs::path base;
  if (config != nullptr && config[0] == '/') {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    base = fs::path(home) / ".config";
  } else {
    return {};
  }
  return (base / "autostart" / kEntryName).string();
}

std::string AutoRunExecLine(const std::string& program) {
  // Inside double quotes the Exec rules escape ", `, $ and \ with a
  // backslash; the file's own string rules then double every backslash.
  std::string quoted = "\"";
  for (const char c : program) {
    switch (c) {
      case '"':
      case '`':
      case '$':
        quoted += "\\\\";
        quoted += c;
        break;
      case '\\':
        quoted += "\\\\\\\\";
        break;
      case '%':
        quoted += "%%";
        break;
      case '\n':
      case '\r':
        // A line break would end the entry's line; such a path cannot be
        // written as one.
        return {};
      default:
        quoted += c;
    }
  }
  quoted += "\" ";
  quoted += kSwitch;
  return quoted;
}

bool IsAutoRunSet() {
  const std::string path = AutoRunEntryPath();
  if (path.empty()) return false;
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec)) && !ec;
}

bool SetAutoRun(bool on) {
  const std::string path = AutoRunEntryPath();
  if (path.empty()) return false;
  std::error_code ec;
  if (!on) return fs::remove(path, ec) && !ec;

  const std::string exec = AutoRunExecLine(OwnExecutable());
  if (OwnExecutable().empty() || exec.empty()) return false;
  fs::create_directories(fs::path(path).parent_path(), ec);
  if (ec) return false;
  // A new file renamed over the old one: a crash never leaves half an entry.
  const std::string temporary = path + ".new" + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Quenmoor\n"
           "Icon=com.orlo.Quenmoor\n"
           "Exec="
        << exec
        << "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
    if (!out.flush()) {
      out.close();
      fs::remove(temporary, ec);
      return false;
    }
  }
  fs::rename(temporary, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return false;
  }
  return true;
}

}  // namespace forms
