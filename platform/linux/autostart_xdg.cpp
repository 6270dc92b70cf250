/*
 * Makes a program start at login by writing a desktop entry into the autostart folder of the
 * user's configuration. The entry's name alone decides the path, so setting, checking and removing
 * all meet at the same file. The path and command builders report failure with an empty string,
 * which their callers test before touching the disk.
 */
#include "platform/autostart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/command_words.h"
#include "platform/file_io.h"
#include "platform/user_folders.h"

namespace platform {
namespace {

// Inside double quotes the Exec rules escape ", `, $ and \ with a
// backslash; the file's own string rules then double every backslash, and
// a literal % is written twice.
std::string Quote(const std::string& word) {
  std::string quoted = "\"";
  for (const char c : word) {
    switch (c) {
      case '"':
      case '`':
      case '$':
        // Writes two backslashes and then the character. Reading the file's string halves them,
        // and undoing the Exec quoting removes the last one.
        quoted += "\\\\";
        quoted += c;
        break;
      case '\\':
        // One backslash becomes four, doubled once for each of the two rounds of unescaping.
        quoted += "\\\\\\\\";
        break;
      case '%':
        quoted += "%%";
        break;
      default:
        quoted += c;
    }
  }
  return quoted + "\"";
}

}  // namespace

std::string AutoStartLocation(const std::string& name) {
  const std::string config = UserConfigFolder();
  // The explicit length of 2 puts the null byte into the search set. A slash would lead into
  // another folder, and a null byte would cut the path short in the system calls.
  if (config.empty() || name.empty() || name.find_first_of("/\0", 0, 2) != std::string::npos) {
    return {};
  }
  return (config.back() == '/' ? config : config + "/") + "autostart/" + name + ".desktop";
}

std::string AutoStartCommand(const std::string& program, const std::vector<std::string>& args) {
  // A line break would end the entry's line; such a command cannot be
  // written as one.
  if (HasLineBreak(program)) return {};
  std::string line = Quote(program);
  for (const auto& arg : args) {
    if (HasLineBreak(arg)) return {};
    line += ' ';
    line += IsPlainArgument(arg) ? arg : Quote(arg);
  }
  return line;
}

bool IsAutoStartSet(const std::string& name) {
  const std::string path = AutoStartLocation(name);
  struct stat st {};
  // lstat does not follow links, so a link whose target is gone still counts as set.
  return !path.empty() && lstat(path.c_str(), &st) == 0;
}

bool SetAutoStart(const AutoStartEntry& entry) {
  const std::string path = AutoStartLocation(entry.name);
  const std::string exec =
      entry.program.empty() ? std::string() : AutoStartCommand(entry.program, entry.args);
  // A line break in the title or icon would start a new line in the entry. These checks come
  // before the folder is created, so a refused entry leaves nothing behind.
  if (path.empty() || exec.empty() || HasLineBreak(entry.title) || HasLineBreak(entry.icon)) {
    return false;
  }
  if (!CreateFolderPath(path.substr(0, path.rfind('/')))) return false;
  const std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=" +
      entry.title +
      "\n"
      "Icon=" +
      entry.icon +
      "\n"
      "Exec=" +
      exec +
      "\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n";
  return ReplaceFileContent(path, text, 0644);
}

bool RemoveAutoStart(const std::string& name) {
  const std::string path = AutoStartLocation(name);
  return !path.empty() && unlink(path.c_str()) == 0;
}

}  // namespace platform
