/*
 * Builds text identifiers from the processor registers, disk serials and network adapters that
 * platform::MachineInfo reports. The free functions format and choose among raw values, and the
 * class methods fetch those values and report a missing source as false. GetMachineIdText joins
 * whatever was obtained in a fixed order, so changing the order or a format changes the
 * identifier. Only the processor text is cached; disks and adapters are read again on each call.
 */
#include "stats/machine_identity.h"

#include <cstdio>

#include "stats/serial_forms.h"

namespace stats {
namespace {

bool IsAsciiAlphanumeric(wchar_t c) {
  return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

}  // namespace

std::wstring FormatCpuIdText(const platform::CpuIdRegisters& r) {
  wchar_t text[40] = {};
  std::swprintf(text, std::size(text), L"%08X-%08X-%08X-%08X", r.eax, r.ebx, r.ecx, r.edx);
  return text;
}

std::wstring FormatAdapterText(const std::vector<std::uint8_t>& address) {
  unsigned bytes[6] = {};
  // Missing bytes stay zero: 00 1A 2B gives "001A2B000000". Bytes after the sixth are ignored.
  for (std::size_t i = 0; i < 6 && i < address.size(); ++i) bytes[i] = address[i];
  wchar_t text[16] = {};
  std::swprintf(text, std::size(text), L"%02X%02X%02X%02X%02X%02X", bytes[0], bytes[1], bytes[2],
                bytes[3], bytes[4], bytes[5]);
  return text;
}

bool IsPhysicalAdapter(const platform::NetworkAdapter& adapter) {
  return adapter.onPciBus && adapter.type == platform::kAdapterEthernet;
}

const platform::NetworkAdapter* ChooseAdapter(const std::vector<platform::NetworkAdapter>& list) {
  for (const auto& adapter : list) {
    // The pointer refers into the caller's list, so that list must outlive its use, as `adapters`
    // does in GetMacText.
    if (IsPhysicalAdapter(adapter)) return &adapter;
  }
  return list.empty() ? nullptr : &list.front();
}

std::vector<std::wstring> CollectDiskSerials(const std::vector<platform::DiskSerialData>& data) {
  std::vector<std::wstring> serials;
  std::size_t i = 0;
  while (i < data.size()) {
    const int method = data[i].method;
    for (; i < data.size() && data[i].method == method; ++i) {
      // A full list skips the entry rather than leaving the loop, so `i` still reaches the end of
      // this method's run. Entries of one method must be adjacent to count as one run.
      if (serials.size() == kMaxDiskSerials) continue;
      std::wstring text = SerialText(data[i]);
      const bool counts = data[i].form == platform::SerialForm::Identify ||
                          (!text.empty() && IsAsciiAlphanumeric(text.front()));
      if (counts) serials.push_back(std::move(text));
    }
    // Later methods are tried only while no serial has counted. An identify block counts even when
    // its text is empty, so it also ends the search.
    if (!serials.empty()) break;
  }
  return serials;
}

bool MachineIdentity::GetCpuIdText(std::wstring& text) {
  if (!cpuText_) {
    const auto registers = info_.ReadCpuIdLeaf1();
    if (!registers) return false;
    cpuText_ = FormatCpuIdText(*registers);
  }
  text = *cpuText_;
  return true;
}

bool MachineIdentity::GetDiskSerialText(std::wstring& text) {
  const auto serials = CollectDiskSerials(info_.ReadDiskSerials());
  if (serials.empty()) return false;
  text = serials.front();
  return true;
}

bool MachineIdentity::GetMacText(std::wstring& text) {
  const auto adapters = info_.ListAdapters();
  if (!adapters) return false;
  const auto* chosen = ChooseAdapter(*adapters);
  if (chosen == nullptr) return false;
  text = FormatAdapterText(chosen->address);
  return true;
}

std::wstring MachineIdentity::GetMachineIdText() {
  std::wstring result;
  std::wstring part;
  if (GetCpuIdText(part)) result += part;
  if (GetDiskSerialText(part)) result += part;
  if (GetMacText(part)) result += part;
  // The processor text takes 35 characters and the adapter text 12, which leaves 80 for the
  // serial. A longer serial pushes the end of the adapter text past the limit, where it is cut
  // off.
  if (result.size() > kMaxMachineIdLength) result.resize(kMaxMachineIdLength);
  return result;
}

std::wstring MachineIdentity::GetAdapterIdText() {
  std::wstring text;
  GetMacText(text);
  return text;
}

}  // namespace stats
