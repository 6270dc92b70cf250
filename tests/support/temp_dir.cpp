/*
 * Makes uniquely named folders for tests and removes them again. Fresh creates the folder for both
 * kinds of lifetime: a TempDir removes its own on destruction, while MakeTempDir records its
 * folder in a process-wide list that a static object clears at normal exit. A folder that cannot
 * be made is reported as a test failure and comes back as an empty path.
 */
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <system_error>
#include <vector>

#include "tests/support/files.h"

namespace kxtest {

namespace {

std::filesystem::path Fresh(const std::string& prefix) {
  // mkdtemp overwrites the six X's in place, so after it succeeds `pattern` is the real folder
  // name.
  std::string pattern = testing::TempDir() + prefix + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "no temporary folder for " << prefix;
    return {};
  }
  return pattern;
}

void RemoveTree(const std::filesystem::path& path) {
  std::error_code ignored;
  // An empty path means Fresh failed and there is nothing to remove. Removal errors are ignored
  // because this runs in destructors, where a throw would end the program.
  if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

std::vector<std::filesystem::path>& MadeForTheProcess() {
  static std::vector<std::filesystem::path> folders;
  return folders;
}

struct RemoveAtExit {
  ~RemoveAtExit() {
    for (const auto& folder : MadeForTheProcess()) RemoveTree(folder);
  }
};

}  // namespace

std::filesystem::path MakeTempDir(const std::string& prefix) {
  // The list is made before the cleanup object, so it outlives it.
  MadeForTheProcess();
  // Built on the first call only; static objects are destroyed in reverse order of construction.
  static RemoveAtExit cleanup;
  std::filesystem::path path = Fresh(prefix);
  if (!path.empty()) MadeForTheProcess().push_back(path);
  return path;
}

TempDir::TempDir(const std::string& prefix) : path_(Fresh(prefix)) {}

TempDir::~TempDir() { RemoveTree(path_); }

std::filesystem::path TempDir::Folder(const std::filesystem::path& relative) const {
  const auto path = path_ / relative;
  std::filesystem::create_directories(path);
  return path;
}

std::filesystem::path TempDir::File(const std::filesystem::path& relative,
                                    const std::string& content) const {
  const auto path = path_ / relative;
  std::filesystem::create_directories(path.parent_path());
  WriteFile(path, content);
  return path;
}

void TempDir::Link(const std::filesystem::path& relative, const std::string& target) const {
  const auto path = path_ / relative;
  std::filesystem::create_directories(path.parent_path());
  // The target is not joined to the folder: a relative one is resolved from where the link lies,
  // and it need not exist.
  std::filesystem::create_symlink(target, path);
}

}  // namespace kxtest
