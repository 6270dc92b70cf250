// A private home for a test program, so neither the code under test nor the
// programs it starts touch the real one.
#pragma once

#include <filesystem>

namespace kxtest {

// Points HOME at `root` and the user folders below it: XDG_DATA_HOME at
// data, XDG_CONFIG_HOME at config, XDG_CACHE_HOME at cache, XDG_STATE_HOME
// at state, XDG_RUNTIME_DIR at run and TMPDIR at tmp (both made, 0700), and
// forgets any deployment file named by the environment.
void UsePrivateHome(const std::filesystem::path& root);

}  // namespace kxtest
