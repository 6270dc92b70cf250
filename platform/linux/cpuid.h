// The processor identification instruction, read on the first processor.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "platform/machine_info.h"

namespace platform::linux_fs {

// Parses a kernel processor list ("0-3,8,10-11"); nothing when malformed.
std::optional<std::set<int>> ParseCpuList(const std::string& text);

// Leaf 1 of the identification instruction on the lowest-numbered online
// processor (`sysRoot`/devices/system/cpu/online). Only the calling thread
// is pinned there for the reading, and its own processor set is put back
// afterwards. Gives up (nothing) when the thread may not run on every online
// processor, since the reading could then not be made on the first one, and
// on machines without the instruction.
std::optional<CpuIdRegisters> ReadCpuIdLeaf1OnFirstProcessor(const std::filesystem::path& sysRoot);

}  // namespace platform::linux_fs
