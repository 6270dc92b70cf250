/*
 * Gives the tests a way to run code in a forked process and get its text back through a pipe, plus
 * a pattern check and string conversions. Changes to the environment or to cached values stay in
 * the child.
 */
#include "tests/app/support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "app/text.h"

namespace apptest {

std::optional<std::string> InChild(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  // Unflushed output would otherwise be copied into the child and could be printed twice.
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
  // While the parent holds this end open, its read loop would never see the end of the data.
  close(fds[1]);
  std::string result;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) result.append(buffer, n);
  close(fds[0]);
  int status = 0;
  // Waiting comes after reading, since a child with a full pipe could not exit.
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return result;
}

// '#' stands for a digit and 'X' for an uppercase hex digit; other characters match themselves.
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
