#include "tests/support/private_home.h"

#include <stdlib.h>

#include <system_error>

namespace kxtest {

namespace {

void Set(const char* name, const std::filesystem::path& value) { setenv(name, value.c_str(), 1); }

// Made private without failing when it is there already: a test may have
// put it there first.
void MakePrivateFolder(const std::filesystem::path& path) {
  std::error_code ignored;
  if (std::filesystem::create_directory(path, ignored)) {
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
  }
}

}  // namespace

void UsePrivateHome(const std::filesystem::path& root) {
  Set("HOME", root);
  Set("XDG_DATA_HOME", root / "data");
  Set("XDG_CONFIG_HOME", root / "config");
  Set("XDG_CACHE_HOME", root / "cache");
  Set("XDG_STATE_HOME", root / "state");
  Set("XDG_RUNTIME_DIR", root / "run");
  Set("TMPDIR", root / "tmp");
  unsetenv("QUENMOOR_DEPLOYMENT");
  MakePrivateFolder(root / "run");
  MakePrivateFolder(root / "tmp");
}

}  // namespace kxtest
