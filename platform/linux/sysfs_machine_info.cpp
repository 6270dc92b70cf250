/*
 * Answers the machine questions by handing the stored roots to the readers for processor, disk,
 * adapter and process data. This class keeps nothing but the two roots between calls.
 */
#include "platform/linux/sysfs_machine_info.h"

#include "platform/linux/cpuid.h"
#include "platform/linux/proc_processes.h"
#include "platform/linux/sysfs_disk.h"
#include "platform/linux/sysfs_net.h"

namespace platform::linux_fs {

SysfsMachineInfo::SysfsMachineInfo(std::filesystem::path sysRoot, std::filesystem::path procRoot)
    : sysRoot_(std::move(sysRoot)), procRoot_(std::move(procRoot)) {}

std::optional<CpuIdRegisters> SysfsMachineInfo::ReadCpuIdLeaf1() {
  return ReadCpuIdLeaf1OnFirstProcessor(sysRoot_);
}

std::vector<DiskSerialData> SysfsMachineInfo::ReadDiskSerials() {
  // The namespace is needed: inside the class, the bare name finds this method, which takes no
  // argument.
  return linux_fs::ReadDiskSerials(sysRoot_);
}

std::optional<std::vector<NetworkAdapter>> SysfsMachineInfo::ListAdapters() {
  return ReadNetworkAdapters(sysRoot_);
}

std::optional<std::vector<std::wstring>> SysfsMachineInfo::RunningProcessNames() {
  return ListProcessNames(procRoot_);
}

}  // namespace platform::linux_fs
