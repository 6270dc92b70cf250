// The running processes' executable file names, read from a /proc tree.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::linux_fs {

// For every numeric entry of `procRoot`: the file name of the executable the
// process runs (the target of "exe"), and the file name of its first
// command-line word when that differs (a program run through a loader or an
// emulator is named there; both "/" and "\" separate folders). When neither
// can be read, the short name in "comm". Names are exact, letter case kept.
// Nothing when `procRoot` can't be listed.
std::optional<std::vector<std::wstring>> ListProcessNames(const std::filesystem::path& procRoot);

}  // namespace platform::linux_fs
