/*
 * Keeps the arguments as given and also joins them, widened, with single spaces and no added
 * quotes.
 */
#include "platform/program_arguments.h"

#include "platform/utf8.h"

namespace platform {

ProgramArguments ReadProgramArguments(int argc, char** argv) {
  ProgramArguments result;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) result.commandLine += L' ';
    result.commandLine += Utf8ToWide(argv[i]);
    result.args.emplace_back(argv[i]);
  }
  return result;
}

}  // namespace platform
