/*
 * Builds the arguments from the process's own wide command line, ignoring the parameters passed
 * in; if splitting fails, the raw line is still returned, with no arguments.
 */
#include "platform/program_arguments.h"

#include <windows.h>

#include <shellapi.h>

#include "platform/win32/wide.h"

namespace platform {

ProgramArguments ReadProgramArguments(int, char**) {
  ProgramArguments result;
  const wchar_t* line = GetCommandLineW();
  if (line == nullptr) return result;
  result.commandLine = line;
  int count = 0;
  wchar_t** words = CommandLineToArgvW(line, &count);
  if (words == nullptr) return result;
  for (int i = 0; i < count; ++i) result.args.push_back(win32::ToUtf8(words[i]));
  LocalFree(words);
  return result;
}

}  // namespace platform
