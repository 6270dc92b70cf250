// Facts about the computer that identify it from run to run: the processor
// signature, the disks' serial numbers and the network adapters, and the
// names of the running programs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The four result registers of the processor identification instruction.
struct CpuIdRegisters {
  std::uint32_t eax = 0;
  std::uint32_t ebx = 0;
  std::uint32_t ecx = 0;
  std::uint32_t edx = 0;
};

// How the bytes of a disk serial are laid out.
enum class SerialForm {
  Identify,     // A drive identify block: 16-bit little-endian words, serial in words 10 to 19.
  Hexadecimal,  // Text of hexadecimal digits, four per byte pair, each pair swapped.
  Media,        // Media serial data: every fourth byte, up to a zero byte.
  Text,         // Plain text, as the system reports it.
};

struct DiskSerialData {
  // Lower methods are tried first; a later method counts only when every
  // earlier one found nothing.
  int method = 0;
  SerialForm form = SerialForm::Text;
  std::string bytes;
};

// Interface types of network adapters, in the numbering desktop systems use.
inline constexpr int kAdapterEthernet = 6;
inline constexpr int kAdapterLoopback = 24;
inline constexpr int kAdapterWireless = 71;
inline constexpr int kAdapterOther = 1;

struct NetworkAdapter {
  std::string name;
  std::vector<std::uint8_t> address;
  int type = kAdapterOther;
  bool onPciBus = false;  // The adapter is a device on the PCI bus, not a virtual one.
};

class MachineInfo {
 public:
  virtual ~MachineInfo() = default;
  // Identification leaf 1 read on the first processor; nothing when that
  // processor can't be chosen.
  virtual std::optional<CpuIdRegisters> ReadCpuIdLeaf1() = 0;
  // Raw serial data of the disks, first disk first, grouped by method.
  virtual std::vector<DiskSerialData> ReadDiskSerials() = 0;
  // The network adapters in the system's order; nothing when the list
  // can't be read.
  virtual std::optional<std::vector<NetworkAdapter>> ListAdapters() = 0;
  // A fresh list of the executable file names of the running processes
  // (one process may give more than one name); nothing when it can't be read.
  virtual std::optional<std::vector<std::wstring>> RunningProcessNames() = 0;
};

}  // namespace platform
