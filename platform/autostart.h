// Starting a program with the user's desktop session. On Linux an entry is
// an XDG autostart file, <user configuration folder>/autostart/<name>.desktop;
// a Windows backend keeps it as a value of the user's Run key.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct AutoStartEntry {
  std::string name;     // the entry's file or value name, without extension
  std::string title;    // what the desktop shows for it
  std::string icon;     // the icon's name in the desktop's icon theme
  std::string program;  // the absolute path of the program to start
  std::vector<std::string> args;
};

// Where the entry named `name` is kept; empty when the user's configuration
// folder is unknown.
std::string AutoStartLocation(const std::string& name);

// The command line the entry stores for `program` and `args`: the program
// quoted, and each argument quoted when it holds anything but letters,
// digits and "/_.-=", by the desktop's quoting rules. Empty when no entry
// can hold them (a line break in a path or argument).
std::string AutoStartCommand(const std::string& program, const std::vector<std::string>& args);

// Whether the entry named `name` exists.
bool IsAutoStartSet(const std::string& name);

// Writes the entry in one step, so a crash never leaves half of it; false
// when it could not be written or its command line cannot be stored.
bool SetAutoStart(const AutoStartEntry& entry);

// Removes the entry; true when one was removed.
bool RemoveAutoStart(const std::string& name);

}  // namespace platform
