// Shared pieces of the upgrade tests: the installer check on text, programs
// run to their end, where a started demo installer ran from, and an upgrade
// host that records what the flow asked of it. Private folders and file
// helpers come from the shared test support.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/upgrade/installer_check.h"
#include "tests/upgrade/recording_host.h"
#include "upgrade/signed_installer.h"
#include "upgrade/upgrade_flow.h"

extern char** environ;

namespace kxtest {

// Waits up to `limit` for a file to appear; its content, or nothing.
inline std::optional<std::string> WaitForFile(const std::filesystem::path& path,
                                              std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return ReadFile(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

// Runs `argv` to its end with the environment `env` (this process's when
// empty); its exit status, or -1 when it did not start or end normally.
inline int RunToEnd(std::vector<std::string> argv, std::vector<std::string> env = {}) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(),
                   env.empty() ? environ : envp.data()) != 0) {
    return -1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Where the demo installer that recorded into `record` ran from; empty when
// none ran.
inline std::filesystem::path RecordedProgram(const std::filesystem::path& record) {
  std::string program = ReadFile(record / "installer-path");
  if (!program.empty() && program.back() == '\n') program.pop_back();
  return program;
}

// Removes the folder of the copy that recorded into `record`, if one ran.
inline void RemoveStartedCopy(const std::filesystem::path& record) {
  const std::filesystem::path program = RecordedProgram(record);
  std::error_code ec;
  if (program.parent_path().string().rfind("/run/quenmoor-upgrade-", 0) == 0) {
    std::filesystem::remove_all(program.parent_path(), ec);
  }
}

// Where the demo installer that recorded into `record` ran from, after
// checking that it is a copy out of every other user's reach: a root-owned
// 0700 file in a fresh root-owned 0700 folder of the system's runtime
// folder. Empty (with a failure) otherwise.
inline std::filesystem::path ExpectRootPrivateCopy(const std::filesystem::path& record) {
  const std::filesystem::path path = RecordedProgram(record);
  const std::string program = path.string();
  EXPECT_EQ(path.parent_path().parent_path(), "/run") << program;
  EXPECT_EQ(path.parent_path().filename().string().rfind("quenmoor-upgrade-", 0), 0u) << program;
  for (const auto& [p, kind] : {std::pair{path.parent_path(), "folder"}, std::pair{path, "copy"}}) {
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0) {
      ADD_FAILURE() << "no " << kind << " at " << p;
      return {};
    }
    EXPECT_TRUE(p == path ? S_ISREG(st.st_mode) : S_ISDIR(st.st_mode)) << kind;
    EXPECT_EQ(st.st_uid, 0u) << kind;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << kind;
  }
  return path;
}

}  // namespace kxtest
