// Starting the launcher with the desktop session: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/Quenmoor.desktop (default ~/.config/...), whose
// Exec line is the launcher's own path, quoted, and the switch "/autorun".
#pragma once

#include <string>

namespace forms {

// The entry's path; empty when neither XDG_CONFIG_HOME nor HOME is set.
std::string AutoRunEntryPath();

// The Exec value for `program`: the path quoted as the desktop entry rules
// ask (", `, $ and \ escaped, % doubled, \ escaped again for the file's
// string rules), a space and "/autorun".
std::string AutoRunExecLine(const std::string& program);

// Whether the entry exists.
bool IsAutoRunSet();

// Writes the entry for this executable (true) or removes it (false);
// returns whether the entry was written or removed.
bool SetAutoRun(bool on);

}  // namespace forms
