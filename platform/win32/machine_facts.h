// The Windows machine facts: identification on the first processor, the
// disks' serials from the storage property query, the adapters the system
// lists and the running processes from a process snapshot.
#pragma once

#include "platform/machine_info.h"

namespace platform::win32 {

class MachineFacts final : public MachineInfo {
 public:
  std::optional<CpuIdRegisters> ReadCpuIdLeaf1() override;
  std::vector<DiskSerialData> ReadDiskSerials() override;
  std::optional<std::vector<NetworkAdapter>> ListAdapters() override;
  std::optional<std::vector<std::wstring>> RunningProcessNames() override;
};

}  // namespace platform::win32
