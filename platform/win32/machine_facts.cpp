// The socket header must come before <windows.h>, which would bring the old one.
#include <winsock2.h>

#include <windows.h>

#include <intrin.h>
#include <iphlpapi.h>
#include <tlhelp32.h>
#include <winioctl.h>

#include "platform/windows/names_fence.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/win32/machine_facts.h"
#include "platform/win32/registry_keys.h"
#include "platform/win32/wide.h"

namespace platform::win32 {
namespace {

// Method number of the storage property query among the disk serial
// sources; the identify sources that come before it are numbered lower.
constexpr int kStoragePropertyMethod = 3;
// Drive numbers are tried from 0 up to 15.
constexpr int kMaxDrives = 16;
constexpr std::size_t kMaxSerials = 32;

// Owns one Win32 handle and closes it on scope exit, so early returns need no clean-up. Copying is
// deleted because two owners would close the same handle twice.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  // Win32 calls report failure in two ways: CreateFileW and the snapshot call give
  // INVALID_HANDLE_VALUE, others give null. Both count as nothing to close.
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Compares against ASCII ranges, so the result does not depend on the locale. Empty text gives
// false before the first character is read.
bool StartsWithLetterOrDigit(const std::string& text) {
  if (text.empty()) return false;
  const char c = text[0];
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The serial text of one drive from its device property descriptor.
std::optional<std::string> StorageSerial(int drive) {
  const std::wstring path = L"\\\\.\\PhysicalDrive" + std::to_wstring(drive);
  // Zero access rights are enough for a property query and do not require an administrator, unlike
  // opening the drive for reading.
  const Handle device(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
  if (!device.valid()) return std::nullopt;
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;
  std::string buffer(8192, '\0');
  DWORD got = 0;
  if (!DeviceIoControl(device.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query),
                       buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
    return std::nullopt;
  }
  if (got < sizeof(STORAGE_DEVICE_DESCRIPTOR)) return std::nullopt;
  STORAGE_DEVICE_DESCRIPTOR descriptor;
  // Copied out because a character buffer promises no alignment for the structure.
  std::memcpy(&descriptor, buffer.data(), sizeof(descriptor));
  const DWORD offset = descriptor.SerialNumberOffset;
  // Offset 0 means the device reports no serial, and an offset at or past `got` would point
  // outside the bytes returned.
  if (offset == 0 || offset >= got) return std::nullopt;
  // The text runs to its NUL: with offset 100 and a NUL at 120, 20 characters are taken. Without a
  // NUL it stops at `got`.
  const std::size_t end = buffer.find('\0', offset);
  return buffer.substr(offset, (end == std::string::npos ? got : end) - offset);
}

// True when the adapter's connection names a device on the PCI bus.
bool OnPciBus(const char* adapterName) {
  const std::wstring key =
      L"System\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\" +
      Utf8ToWide(adapterName) + L"\\Connection";
  const auto device = RegistryKeys().ReadValue(key, L"PnpInstanceID");
  // The three characters compared below must exist. Letter case is ignored, so "pci" matches as
  // well as "PCI".
  if (!device || device->size() < 3) return false;
  const auto upper = [](wchar_t c) { return c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c; };
  return upper((*device)[0]) == L'P' && upper((*device)[1]) == L'C' && upper((*device)[2]) == L'I';
}

}  // namespace

std::optional<CpuIdRegisters> MachineFacts::ReadCpuIdLeaf1() {
  // The instruction answers for the processor it runs on, so the thread is
  // held on the first one while it runs and then let go again.
  const HANDLE thread = GetCurrentThread();
  // Mask 1 selects processor 0. The call returns the old mask, needed for the restore below, or 0
  // on failure, in which case nothing was changed.
  const DWORD_PTR previous = SetThreadAffinityMask(thread, 1);
  if (previous == 0) return std::nullopt;
  int registers[4] = {};
  // Leaf 1 fills the array in the order EAX, EBX, ECX, EDX.
  __cpuid(registers, 1);
  SetThreadAffinityMask(thread, previous);
  return CpuIdRegisters{
      static_cast<std::uint32_t>(registers[0]), static_cast<std::uint32_t>(registers[1]),
      static_cast<std::uint32_t>(registers[2]), static_cast<std::uint32_t>(registers[3])};
}

std::vector<DiskSerialData> MachineFacts::ReadDiskSerials() {
  std::vector<DiskSerialData> serials;
  for (int drive = 0; drive < kMaxDrives && serials.size() < kMaxSerials; ++drive) {
    auto serial = StorageSerial(drive);
    // A missing drive number does not end the search, since numbers can have gaps. Text that is
    // empty or starts with a space or other symbol is skipped too.
    if (!serial || !StartsWithLetterOrDigit(*serial)) continue;
    serials.push_back({kStoragePropertyMethod, SerialForm::Hexadecimal, std::move(*serial)});
  }
  return serials;
}

std::optional<std::vector<NetworkAdapter>> MachineFacts::ListAdapters() {
  // Room for one entry is only a first guess. When it is too small, the call stores the needed
  // size here and the next attempt allocates that much.
  ULONG size = sizeof(IP_ADAPTER_ADDRESSES);
  std::vector<std::uint8_t> buffer;
  // Starting from the overflow status lets the loop make its first call. Four attempts bound the
  // retries should the list keep growing between calls.
  ULONG status = ERROR_BUFFER_OVERFLOW;
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  for (int attempt = 0; attempt < 4 && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.assign(size, 0);
    status = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  // A machine without adapters gives an empty list, while a failed query gives no value, so
  // callers can tell them apart.
  if (status == ERROR_NO_DATA) return std::vector<NetworkAdapter>{};
  if (status != ERROR_SUCCESS) return std::nullopt;
  std::vector<NetworkAdapter> adapters;
  // The entries are linked by pointers into `buffer`, which must stay alive and unresized during
  // the walk.
  for (auto* entry = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); entry != nullptr;
       entry = entry->Next) {
    NetworkAdapter adapter;
    adapter.name = entry->AdapterName != nullptr ? entry->AdapterName : "";
    // The clamp keeps the copy inside the fixed-size address array. A length of 0 leaves the
    // address empty.
    const ULONG length = std::min<ULONG>(entry->PhysicalAddressLength, MAX_ADAPTER_ADDRESS_LENGTH);
    adapter.address.assign(entry->PhysicalAddress, entry->PhysicalAddress + length);
    adapter.type = static_cast<int>(entry->IfType);
    adapter.onPciBus = entry->AdapterName != nullptr && OnPciBus(entry->AdapterName);
    adapters.push_back(std::move(adapter));
  }
  return adapters;
}

std::optional<std::vector<std::wstring>> MachineFacts::RunningProcessNames() {
  const Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return std::nullopt;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the structure's size is set beforehand.
  entry.dwSize = sizeof(entry);
  std::vector<std::wstring> names;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    names.emplace_back(entry.szExeFile);
  }
  return names;
}

}  // namespace platform::win32
