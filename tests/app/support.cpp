#include "tests/app/support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/text.h"

namespace apptest {

namespace {

std::vector<std::string>& Created() {
  static std::vector<std::string> dirs;
  return dirs;
}

struct Cleanup {
  ~Cleanup() {
    std::error_code ignored;
    for (const auto& dir : Created()) std::filesystem::remove_all(dir, ignored);
  }
};

}  // namespace

std::string MakeTempDir() {
  // The list is built before the cleanup object, so it outlives it.
  Created();
  static Cleanup cleanup;
  std::string pattern = testing::TempDir() + "appcore-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    return {};
  }
  Created().push_back(pattern);
  return pattern;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

std::optional<std::string> InChild(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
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
    _exit(0);
  }
  close(fds[1]);
  std::string result;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) result.append(buffer, n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return result;
}

void UseHome(const std::string& root) {
  setenv("HOME", root.c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
  setenv("TMPDIR", (root + "/tmp").c_str(), 1);
  unsetenv("QUENMOOR_DEPLOYMENT");
  mkdir((root + "/run").c_str(), 0700);
  mkdir((root + "/tmp").c_str(), 0700);
}

bool HasShape(const std::string& text, const std::string& shape) {
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool digit = c >= '0' && c <= '9';
    if (shape[i] == '#' && !digit) return false;
    if (shape[i] == 'X' && !digit && !(c >= 'A' && c <= 'F')) return false;
    if (shape[i] != '#' && shape[i] != 'X' && shape[i] != c) return false;
  }
  return true;
}

std::wstring W(const std::string& utf8) { return app::AnsiToWide(utf8); }
std::string N(const std::wstring& wide) { return app::WideToAnsi(wide); }

}  // namespace apptest
