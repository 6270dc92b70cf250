// The internet-cafe test: traces that cafe management products leave on
// their client machines, system keys their installers create and the names
// of their client programs.
#pragma once

#include <string>
#include <vector>

#include "platform/machine_info.h"
#include "platform/system_keys.h"

namespace stats {

struct NetcafeTrace {
  enum class Kind { Key, Process };
  Kind kind;
  std::wstring name;
};

// The traces in the order they are tested. The last is the key of a cafe
// software vendor named by its web domain; without a domain it is left out.
std::vector<NetcafeTrace> NetcafeTraces(const std::wstring& vendorDomain);

// Tests the traces in order and stops at the first one found. A key trace is
// found when the key exists; a process trace when a running process's
// executable name equals the name exactly, letter case included. The
// process list is read once, when the first process trace is reached; a
// list that can't be read finds no process.
bool DetectNetcafe(const platform::SystemKeys& keys, platform::MachineInfo& machine,
                   const std::wstring& vendorDomain);

}  // namespace stats
