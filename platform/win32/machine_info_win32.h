// The Windows machine facts: identification on the first processor, disk
// serials by the drives' own queries, adapters from the IP helper, processes
// from a process snapshot. Which adapters sit on the PCI bus is read from
// the machine's network class key, through a key lookup that tests can
// point at a tree of their own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/machine_info.h"
#include "platform/system_keys.h"
#include "platform/win32/system_keys_registry.h"

namespace platform::win32 {

// Methods, tried in this order.
inline constexpr int kDiskMethodSmartIdentify = 0;
inline constexpr int kDiskMethodMiniportIdentify = 1;
inline constexpr int kDiskMethodStorageQuery = 2;

// The serial text of a storage device descriptor (the answer to the device
// property query, `answer` holding the bytes returned): the NUL-terminated
// text at the descriptor's serial-number offset. Nothing when the answer is
// too short, has no serial, or names an offset outside itself.
std::optional<std::string> SerialFromDeviceDescriptor(std::string_view answer);

// The serial data of a media serial number answer: its bytes from the 16th
// on, as many as the answer holds. Nothing when there are none.
std::optional<std::string> SerialFromMediaAnswer(std::string_view answer);

// The 512-byte identify block of a drive-data answer (after its 16-byte
// header). Nothing when the answer is shorter or the driver reports an error.
std::optional<std::string> IdentifyFromDriveDataAnswer(std::string_view answer);

// The identify block of a SCSI miniport identify answer (after its 28-byte
// control block and the 16-byte drive-data header). Nothing when the answer
// is shorter or the block names no model (its model field's first byte is 0).
std::optional<std::string> IdentifyFromMiniportAnswer(std::string_view answer);

// Whether the adapter named `adapterName` (its GUID text) is a device on the
// PCI bus: its connection key's "PnpInstanceID" begins with "PCI" in any
// letter case.
bool IsPciAdapter(const SystemKeys& machineKeys, const std::string& adapterName);

class Win32MachineInfo final : public MachineInfo {
 public:
  explicit Win32MachineInfo(RegistrySystemKeys machineKeys = RegistrySystemKeys());

  std::optional<CpuIdRegisters> ReadCpuIdLeaf1() override;
  std::vector<DiskSerialData> ReadDiskSerials() override;
  std::optional<std::vector<NetworkAdapter>> ListAdapters() override;
  std::optional<std::vector<std::wstring>> RunningProcessNames() override;

 private:
  RegistrySystemKeys machineKeys_;
};

}  // namespace platform::win32
