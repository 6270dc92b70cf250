// Runs the real demo portal for a test: on free loopback ports, with its
// request log in a private folder, stopped when the object goes away.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace kxtest {

// The demo portal executable of this build tree.
inline std::filesystem::path DemoPortalPath() {
  if (const char* dir = std::getenv("KX_BINARY_DIR")) {
    return std::filesystem::path(dir) / "tools/demo-portal/demo-portal";
  }
  // Run by hand: tests/<area>/<test> sits two folders below the build tree.
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return self.parent_path().parent_path().parent_path() / "tools/demo-portal/demo-portal";
}

class DemoPortal {
 public:
  DemoPortal() = default;
  DemoPortal(const DemoPortal&) = delete;
  DemoPortal& operator=(const DemoPortal&) = delete;
  ~DemoPortal() { Stop(); }

  // Starts the portal with `args` added to "--base 0 --log <logPath>" and
  // waits for its ready line; false when it did not come up in 10 s.
  bool Start(const std::filesystem::path& logPath, std::vector<std::string> args = {}) {
    logPath_ = logPath;
    const std::string program = DemoPortalPath().string();
    std::vector<std::string> all = {program, "--base", "0", "--log", logPath.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      pid_ = -1;
      return false;
    }
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[512];
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
      const auto eq = word.find('=');
      if (eq != std::string::npos) ports_[word.substr(0, eq)] = std::atoi(word.c_str() + eq + 1);
    }
    // The seven hosts, and an eighth outside the deployment when asked for.
    return line.rfind("demo-portal ready", 0) == 0 && ports_.size() >= 7;
  }

  // Asks the portal to end and waits for it; its exit status, -1 if it had
  // to be killed or was not running.
  int Stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    // A portal that does not end in time is killed, so a test never hangs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return -1;
      }
      usleep(5000);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The port of a host ("web", "login", "gamelist", "download",
  // "statistics", "union", "wechat", and "outside" when started with it).
  int Port(const std::string& host) const {
    const auto it = ports_.find(host);
    return it == ports_.end() ? 0 : it->second;
  }

  std::vector<std::string> LogLines() const {
    std::ifstream in(logPath_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  pid_t pid_ = -1;
  std::filesystem::path logPath_;
  std::map<std::string, int> ports_;
};

}  // namespace kxtest
