// Starting the launcher with the desktop session: an entry that starts the
// launcher's own executable with the switch "/autorun". On Linux it is the
// XDG autostart file <configuration folder>/autostart/Quenmoor.desktop.
#pragma once

#include <string>

namespace forms {

// Where the entry is kept; empty when the user's configuration folder is
// unknown.
std::string AutoRunEntryPath();

// The command line the entry holds for `program`: the path quoted by the
// desktop's rules (in a desktop entry ", `, $ and backslash are escaped, %
// doubled, and backslashes escaped again for the file's string rules), a
// space and "/autorun"; empty when the path holds a line break.
std::string AutoRunExecLine(const std::string& program);

// Whether the entry exists.
bool IsAutoRunSet();

// Writes the entry for this executable (true) or removes it (false);
// returns whether the entry was written or removed.
bool SetAutoRun(bool on);

}  // namespace forms
