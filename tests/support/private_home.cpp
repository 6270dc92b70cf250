#include "tests/support/private_home.h"

#include <string>
#include <system_error>

#include "tests/support/system.h"

namespace kxtest {

namespace {

// As UTF-8, which the environment helpers take on every system.
void Set(const char* name, const std::filesystem::path& value) {
  const std::u8string utf8 = value.u8string();
  SetEnvironment(name, std::string(utf8.begin(), utf8.end()));
}
void Unset(const char* name) { UnsetEnvironment(name); }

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
#ifdef _WIN32
  // The folders a Windows program finds through its environment.
  Set("USERPROFILE", root);
  Set("APPDATA", root / "data");
  Set("TMP", root / "tmp");
  Set("TEMP", root / "tmp");
#endif
  Unset("QUENMOOR_DEPLOYMENT");
  MakePrivateFolder(root / "run");
  MakePrivateFolder(root / "tmp");
}

}  // namespace kxtest
