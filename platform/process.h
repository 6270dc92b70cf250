// Starting other programs and asking about this process and system.
//
// Programs are always started directly from an argument vector, never
// through a shell, so nothing inside an argument can become another
// argument or a command.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace platform {

struct StartOptions {
  // Give the program a process group of its own, so signals meant for the
  // launcher's group do not reach it.
  bool newProcessGroup = false;
};

// Starts `program` with `args` (argv[1] onwards) and does not wait for it.
// A `program` without '/' is looked up on PATH. True when the program was
// started (it exists and could be executed). Its end is collected in the
// background so it never lingers as a zombie.
bool StartProgram(const std::string& program, const std::vector<std::string>& args,
                  const StartOptions& options = {});

// How an elevated start ended.
enum class ElevatedStart {
  Started,  // The program runs, or ended reporting success.
  Refused,  // Elevation was refused or impossible, the helper is missing, or
            // the program ended reporting failure.
};

// Starts `program` with `args` through pkexec (looked up on PATH), which
// asks the user for the right to run it as root and then turns into the
// program, so pkexec's end is the program's: status 0 counts as started,
// any other status (pkexec's own "refused" and "not authorised", 126 and
// 127, among them) as refused. The program is meant to end once its work is
// under way. Waiting for that ends after `decisionWait`, after which the
// start counts as done.
ElevatedStart StartElevated(const std::string& program, const std::vector<std::string>& args,
                            std::chrono::milliseconds decisionWait = std::chrono::seconds(120));

// Starts the system's web browser on `url`, one argument; true when it was
// started.
bool StartSystemBrowser(const std::string& url);

// Starts the desktop's default handler on `url`, which opens it with the
// program the user chose for its kind; true when it was started.
bool StartDefaultHandler(const std::string& url);

// The absolute path of this process's own executable; empty when unknown.
std::string OwnExecutablePath();

// True when `path` names an existing file (any kind but a folder).
bool FileExists(const std::string& path);

// True when the process runs with the effective user id 0.
bool IsEffectiveRoot();

// The word size of the operating system: 64 on a 64-bit kernel (also for a
// 32-bit launcher on it), otherwise 32.
int NativeOsBits();

}  // namespace platform
