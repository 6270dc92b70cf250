// The process's own command line, as the system hands it to the program.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct ProgramArguments {
  // The whole command line, program path included.
  std::wstring commandLine;
  // The arguments, program first, in UTF-8.
  std::vector<std::string> args;
};

// On Linux the arguments are argv and the command line is argv joined by
// blanks. On Windows both come from the system's wide command line, split by
// the system's own rules; argv is not used there, since the C runtime made
// it in the ANSI code page, which cannot hold every name.
ProgramArguments ReadProgramArguments(int argc, char** argv);

}  // namespace platform
