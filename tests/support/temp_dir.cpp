#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <random>
#include <system_error>
#include <vector>

#include "tests/support/files.h"

namespace kxtest {

namespace {

#ifdef _WIN32
// The C runtime of Windows has no mkdtemp; a folder that did not exist
// before is as fresh. Windows keeps no permission bits to set.
std::filesystem::path Fresh(const std::string& prefix) {
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::filesystem::path path =
        std::filesystem::path(testing::TempDir()) / (prefix + "-" + std::to_string(random()));
    std::error_code ec;
    if (std::filesystem::create_directory(path, ec)) return path;
  }
  ADD_FAILURE() << "no temporary folder for " << prefix;
  return {};
}
#else
std::filesystem::path Fresh(const std::string& prefix) {
  std::string pattern = testing::TempDir() + prefix + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "no temporary folder for " << prefix;
    return {};
  }
  return pattern;
}
#endif

void RemoveTree(const std::filesystem::path& path) {
  std::error_code ignored;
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
  std::filesystem::create_symlink(target, path);
}

}  // namespace kxtest
