// The three raw texts that identify the computer (processor signature, first
// disk serial, network adapter address) and their concatenation, which the
// statistics record turns into its machine and adapter digests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine_info.h"

namespace stats {

inline constexpr std::size_t kMaxDiskSerials = 32;
inline constexpr std::size_t kMaxMachineIdLength = 127;

// "%08X-%08X-%08X-%08X" of EAX, EBX, ECX and EDX.
std::wstring FormatCpuIdText(const platform::CpuIdRegisters& registers);

// The first six address bytes as 12 upper-case hexadecimal digits; missing
// bytes count as zero.
std::wstring FormatAdapterText(const std::vector<std::uint8_t>& address);

// A physical adapter sits on the PCI bus and is wired Ethernet; wireless
// and virtual adapters are passed over.
bool IsPhysicalAdapter(const platform::NetworkAdapter& adapter);

// The first physical adapter of the list, else the first adapter; nothing
// for an empty list.
const platform::NetworkAdapter* ChooseAdapter(const std::vector<platform::NetworkAdapter>& list);

// The serial texts of the first method that found any, at most 32. An
// identify block always counts; a serial in another form counts only when
// its first character is an ASCII letter or digit.
std::vector<std::wstring> CollectDiskSerials(const std::vector<platform::DiskSerialData>& data);

class MachineIdentity {
 public:
  explicit MachineIdentity(platform::MachineInfo& info) : info_(info) {}

  // Each gives false, and leaves `text` alone, when its source is missing.
  // The processor text is read once and kept after the first success.
  bool GetCpuIdText(std::wstring& text);
  bool GetDiskSerialText(std::wstring& text);
  bool GetMacText(std::wstring& text);

  // Processor text + disk serial + adapter text, each when obtained, at most
  // 127 characters.
  std::wstring GetMachineIdText();
  // The adapter text alone, or empty.
  std::wstring GetAdapterIdText();

 private:
  platform::MachineInfo& info_;
  std::optional<std::wstring> cpuText_;
};

}  // namespace stats
