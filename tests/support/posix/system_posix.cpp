/*
 * Serves the tests' system requests through POSIX calls and Linux's /proc. RunToEnd spawns another
 * program with an edited copy of the environment, while InChild forks this one and brings the
 * body's text back through a pipe. Both wait for their child, so none is left as a zombie, and
 * both treat death by a signal as failure.
 */
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tests/support/system.h"

extern char** environ;

namespace kxtest {

void SetEnvironment(const std::string& name, const std::string& value) {
  setenv(name.c_str(), value.c_str(), 1);
}

void UnsetEnvironment(const std::string& name) { unsetenv(name.c_str()); }

int ProcessId() { return static_cast<int>(getpid()); }

std::filesystem::path SelfExecutable() { return std::filesystem::read_symlink("/proc/self/exe"); }

int RunToEnd(const std::vector<std::string>& argv,
             const std::vector<std::pair<std::string, std::string>>& extra) {
  if (argv.empty()) return -1;
  // The spawn call wants writable, null-terminated pointer arrays, so the arguments are copied;
  // `args` must not change once its pointers are taken.
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  // This environment with each added name replaced.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const auto& [name, value] : extra) {
      // The "=" keeps longer names apart: an added TMP replaces "TMP=/a" but leaves "TMPDIR=/b".
      replaced = replaced || entry.rfind(name + "=", 0) == 0;
    }
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argp[0], nullptr, nullptr, argp.data(), envp.data()) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<std::string> InChild(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  // Pending stdio text would be copied into the child by fork and could be printed twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    close(fds[0]);
    const std::string result = body();
    std::size_t done = 0;
    while (done < result.size()) {
      const ssize_t n = write(fds[1], result.data() + done, result.size() - done);
      if (n <= 0) _exit(3);
      done += static_cast<std::size_t>(n);
    }
    // Leaves without running static destructors or exit handlers, which belong to the parent; they
    // would, for instance, delete temporary folders it still uses.
    _exit(0);
  }
  // While the parent held this write end open, its read loop would never see the end of the pipe.
  close(fds[1]);
  std::string result;
  char buffer[4096];
  // Drained before waitpid: a child whose text exceeds the pipe's capacity blocks in write until
  // someone reads.
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) result.append(buffer, n);
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Text from a child that failed part way is dropped, not returned cut short.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return result;
}

bool FileNameAllowed(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::size_t PeakResidentKilobytes() {
  rusage usage{};
  // Linux reports ru_maxrss in kilobytes already, so no conversion is needed.
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::size_t>(usage.ru_maxrss);
}

}  // namespace kxtest
