// Where the current user's files belong, by the conventions of the desktop
// the launcher runs on. Every folder text is UTF-8 and absolute, and may or
// may not end with a separator; empty when it cannot be found.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The user's home folder: $HOME when it is absolute, else the account's.
std::string HomeFolder();

// The base folder for per-user data: $XDG_DATA_HOME when it is absolute,
// else the home folder's ".local/share".
std::string UserDataFolder();

// The base folder for per-user configuration: $XDG_CONFIG_HOME when it is
// absolute, else the home folder's ".config".
std::string UserConfigFolder();

// A folder named after `name` for this user's temporary files that no other
// user can reach: mode 0700 and owned by this user. It is "name" under
// $XDG_RUNTIME_DIR when that is absolute and the folder can be had there,
// else "name-" and the user id under $TMPDIR (default /tmp). An existing
// folder is used only when it is a real folder (not a link) owned by this
// user, and is made mode 0700; when the name is taken by someone else, a
// fresh folder with a random name beside it is made instead.
std::string PrivateTempFolder(const std::string& name);

// The value of the environment variable `name`, when it is set.
std::optional<std::string> EnvironmentValue(const char* name);

}  // namespace platform
