// The Linux machine facts: identification on the first processor, disk
// serials and adapters from sysfs, processes from /proc. The roots are
// parameters so the readers can run on fixture trees.
#pragma once

#include <filesystem>

#include "platform/machine_info.h"

namespace platform::linux_fs {

class SysfsMachineInfo final : public MachineInfo {
 public:
  explicit SysfsMachineInfo(std::filesystem::path sysRoot = "/sys",
                            std::filesystem::path procRoot = "/proc");

  std::optional<CpuIdRegisters> ReadCpuIdLeaf1() override;
  std::vector<DiskSerialData> ReadDiskSerials() override;
  std::optional<std::vector<NetworkAdapter>> ListAdapters() override;
  std::optional<std::vector<std::wstring>> RunningProcessNames() override;

 private:
  std::filesystem::path sysRoot_;
  std::filesystem::path procRoot_;
};

}  // namespace platform::linux_fs
