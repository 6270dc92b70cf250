/*
 * Starts programs through posix_spawn and answers questions about the running process and system.
 * The start functions go through Spawn, which sets up the child's descriptors, signals and process
 * group. A finished child stays a zombie until it is waited for, so a detached thread does that,
 * unless StartElevated has collected it while polling. Success from StartProgram means that the
 * program was started, not that it did its work.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

#include "platform/linux/browser_programs.h"

extern char** environ;

namespace platform {
namespace {

// With a pause after each busy try, Spawn gives up after about 250 ms.
constexpr int kBusyTries = 5;
constexpr std::chrono::milliseconds kBusyPause{50};

// Spawns the program with stdin on /dev/null and no descriptors but the
// standard three; returns the child's id or -1.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
            const StartOptions& options) {
  if (program.empty() || program.find('\0') != std::string::npos) return -1;
  std::vector<char*> argv;
  // Two extra places: the program's name in front and the null pointer that ends the list. The
  // entries point into the caller's strings, which must stay unchanged during the call.
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  // Blocked and ignored signals are inherited across a program start. The child gets an empty mask
  // and default handling of the three signals below, whatever this process has set.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  if (options.newProcessGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Zero makes the child the leader of its own group, so a terminal's Ctrl+C for this process's
    // group doesn't reach it.
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);

  pid_t pid = -1;
  // A bare name is searched for on PATH; one with a slash is used as a path.
  const bool onPath = program.find('/') == std::string::npos;
  int rc = 0;
  // A file just written is busy while another thread's child still holds
  // it open from a fork; that passes within moments, and the program was
  // not started, so trying again is safe.
  for (int attempt = 0; attempt < kBusyTries; ++attempt) {
    rc = onPath ? posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ)
                : posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    // The spawn functions return the error code itself, so errno isn't consulted.
    if (rc != ETXTBSY) break;
    std::this_thread::sleep_for(kBusyPause);
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// The thread owns a copy of the id and outlives this call. No other code may wait for the same
// child afterwards.
void ReapInBackground(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

bool StartProgram(const std::string& program, const std::vector<std::string>& args,
                  const StartOptions& options) {
  const pid_t pid = Spawn(program, args, options);
  if (pid < 0) return false;
  ReapInBackground(pid);
  return true;
}

// Runs the program through pkexec and watches it for up to `decisionWait`. An exit with code 0 in
// that time is Started; another code or death by a signal is Refused. If it is still running at
// the end, whether asking or already at work, the answer is Started, so a wait of zero gives
// Started at once.
ElevatedStart StartElevated(const std::string& program, const std::vector<std::string>& args,
                            std::chrono::milliseconds decisionWait) {
  std::vector<std::string> pkexecArgs;
  pkexecArgs.reserve(args.size() + 1);
  pkexecArgs.push_back(program);
  pkexecArgs.insert(pkexecArgs.end(), args.begin(), args.end());
  const pid_t pid = Spawn("pkexec", pkexecArgs, StartOptions{.newProcessGroup = true});
  if (pid < 0) return ElevatedStart::Refused;

  const auto deadline = std::chrono::steady_clock::now() + decisionWait;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ElevatedStart::Started
                                                           : ElevatedStart::Refused;
    }
    // The child can't be waited for, so its outcome is unknown and there is nothing left to reap.
    if (done < 0 && errno != EINTR) return ElevatedStart::Started;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ReapInBackground(pid);
  return ElevatedStart::Started;
}

bool StartSystemBrowser(const std::string& url) { return StartProgram(kSystemBrowser, {url}); }

bool StartDefaultHandler(const std::string& url) { return StartProgram(kDefaultHandler, {url}); }

std::string OwnExecutablePath() {
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  // readlink doesn't report a cut path. A result that fills the buffer may be incomplete and is
  // treated as a failure.
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(n));
  // After a package upgrade replaced the running program, the link names
  // the old file with this mark; the path itself is where the new one is.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.erase(path.size() - kDeleted.size());
  return path.front() == '/' ? path : std::string();
}

// Links are followed, so a dangling one counts as missing. Anything but a folder counts as a file,
// devices included.
bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsEffectiveRoot() { return geteuid() == 0; }

// Goes by the machine name the kernel reports, so a 32-bit build on "x86_64" gives 64. An unlisted
// name gives 32; the pointer size is used only when uname fails.
int NativeOsBits() {
  utsname name{};
  if (uname(&name) != 0) return sizeof(void*) == 8 ? 64 : 32;
  static const char* const k64[] = {"x86_64",      "aarch64", "ppc64",  "ppc64le",
                                    "s390x",       "riscv64", "mips64", "sparc64",
                                    "loongarch64", "alpha",   "ia64"};
  for (const char* machine : k64) {
    if (std::strcmp(name.machine, machine) == 0) return 64;
  }
  return 32;
}

}  // namespace platform
