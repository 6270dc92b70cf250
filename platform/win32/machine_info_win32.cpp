// The IP helper's headers need Winsock's before <windows.h>.
#include <winsock2.h>

#include <windows.h>

#include <iphlpapi.h>
#include <tlhelp32.h>
#include <winioctl.h>

#include "platform/windows/names_fence.h"

#include <array>
#include <cstring>
#include <cwchar>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "platform/win32/machine_info_win32.h"
#include "platform/win32/wide.h"

namespace platform::win32 {
namespace {

// Drives and ports the disk queries look at.
constexpr int kMaxDrives = 16;
constexpr std::size_t kPropertyAnswerSize = 8192;
constexpr std::size_t kIdentifySize = 512;
// The drive-data answer's header: the buffer size and the driver status.
constexpr std::size_t kDriveDataHeader = 16;
constexpr std::size_t kMediaSerialOffset = 16;
// The SCSI miniport's identify request: its control block, then a drive
// command (the SDK's ntddscsi.h names these).
constexpr DWORD kIoctlScsiMiniport = 0x0004D008;
constexpr DWORD kMiniportIdentify = 0x001B0501;
constexpr std::size_t kControlBlockSize = 28;
constexpr std::size_t kModelOffset = 54;  // Words 27 to 46 of an identify block.
// Offset of the serial-number offset in a storage device descriptor.
constexpr std::size_t kDescriptorSerialField = 24;

constexpr wchar_t kNetworkClassKey[] =
    L"System\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\";

// Closes a handle when it goes.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

std::uint32_t ReadUint32(std::string_view bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(i)]);
  }
  return value;
}

Handle OpenDrive(int drive, DWORD access) {
  const std::wstring name = L"\\\\.\\PhysicalDrive" + std::to_wstring(drive);
  return Handle(CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr));
}

// The drive's identify block through its SMART interface, which only an
// administrator may open for writing.
std::optional<std::string> SmartIdentify(int drive) {
  const Handle device = OpenDrive(drive, GENERIC_READ | GENERIC_WRITE);
  if (!device.valid()) return std::nullopt;
  GETVERSIONINPARAMS version{};
  DWORD returned = 0;
  if (!DeviceIoControl(device.get(), SMART_GET_VERSION, nullptr, 0, &version, sizeof version,
                       &returned, nullptr) ||
      version.bIDEDeviceMap == 0) {
    return std::nullopt;
  }
  SENDCMDINPARAMS in{};
  in.cBufferSize = kIdentifySize;
  in.irDriveRegs.bSectorCountReg = 1;
  in.irDriveRegs.bSectorNumberReg = 1;
  in.irDriveRegs.bDriveHeadReg = (drive & 1) != 0 ? 0xB0 : 0xA0;
  // The device map marks packet devices (optical drives) four bits up.
  const bool packet = drive + 4 < 8 && ((version.bIDEDeviceMap >> (drive + 4)) & 1) != 0;
  in.irDriveRegs.bCommandReg = packet ? 0xA1 : 0xEC;
  in.bDriveNumber = static_cast<BYTE>(drive);
  std::string answer(kDriveDataHeader + kIdentifySize, '\0');
  if (!DeviceIoControl(device.get(), SMART_RCV_DRIVE_DATA, &in, sizeof in - 1, answer.data(),
                       static_cast<DWORD>(answer.size()), &returned, nullptr)) {
    return std::nullopt;
  }
  answer.resize(std::min<std::size_t>(returned, answer.size()));
  return IdentifyFromDriveDataAnswer(answer);
}

// The identify block of a drive behind a SCSI port's miniport driver.
std::optional<std::string> MiniportIdentify(HANDLE port, int drive) {
  // The control block, the drive command and room for the answer's block.
  std::string request(kControlBlockSize + sizeof(SENDCMDINPARAMS) - 1 + kIdentifySize, '\0');
  const auto put32 = [&](std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) request[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  put32(0, kControlBlockSize);  // Header length.
  std::memcpy(request.data() + 4, "SCSIDISK", 8);
  put32(12, 10000);  // Time-out.
  put32(16, kMiniportIdentify);
  put32(24, sizeof(SENDCMDOUTPARAMS) + kIdentifySize - 1);
  SENDCMDINPARAMS command{};
  command.cBufferSize = kIdentifySize;
  command.irDriveRegs.bCommandReg = 0xEC;
  command.bDriveNumber = static_cast<BYTE>(drive);
  std::memcpy(request.data() + kControlBlockSize, &command, sizeof command - 1);
  std::string answer(request.size(), '\0');
  DWORD returned = 0;
  if (!DeviceIoControl(port, kIoctlScsiMiniport, request.data(), static_cast<DWORD>(request.size()),
                       answer.data(), static_cast<DWORD>(answer.size()), &returned, nullptr)) {
    return std::nullopt;
  }
  answer.resize(std::min<std::size_t>(returned, answer.size()));
  return IdentifyFromMiniportAnswer(answer);
}

// Asks a drive opened with no access rights, which any user may do.
std::optional<std::string> Query(HANDLE device, DWORD code, const void* in, DWORD inSize,
                                 std::size_t answerSize) {
  std::string answer(answerSize, '\0');
  DWORD returned = 0;
  if (!DeviceIoControl(device, code, const_cast<void*>(in), inSize, answer.data(),
                       static_cast<DWORD>(answer.size()), &returned, nullptr)) {
    return std::nullopt;
  }
  answer.resize(std::min<std::size_t>(returned, answer.size()));
  return answer;
}

}  // namespace

std::optional<std::string> IdentifyFromMiniportAnswer(std::string_view answer) {
  if (answer.size() < kControlBlockSize + kDriveDataHeader + kIdentifySize) return std::nullopt;
  std::string block(answer.substr(kControlBlockSize + kDriveDataHeader, kIdentifySize));
  if (block[kModelOffset] == 0) return std::nullopt;
  return block;
}

std::optional<std::string> SerialFromDeviceDescriptor(std::string_view answer) {
  if (answer.size() < kDescriptorSerialField + 4) return std::nullopt;
  const std::uint32_t offset = ReadUint32(answer, kDescriptorSerialField);
  if (offset == 0 || offset >= answer.size()) return std::nullopt;
  const std::string_view rest = answer.substr(offset);
  return std::string(rest.substr(0, rest.find('\0')));
}

std::optional<std::string> SerialFromMediaAnswer(std::string_view answer) {
  if (answer.size() <= kMediaSerialOffset) return std::nullopt;
  return std::string(answer.substr(kMediaSerialOffset));
}

std::optional<std::string> IdentifyFromDriveDataAnswer(std::string_view answer) {
  // The driver status's first byte is its error code.
  if (answer.size() < kDriveDataHeader + kIdentifySize || answer[4] != 0) return std::nullopt;
  return std::string(answer.substr(kDriveDataHeader, kIdentifySize));
}

bool IsPciAdapter(const SystemKeys& machineKeys, const std::string& adapterName) {
  const auto name = ToWide(adapterName);
  if (!name || name->empty() || name->find(L'\\') != std::wstring::npos) return false;
  const auto id =
      machineKeys.ReadValue(kNetworkClassKey + *name + L"\\Connection", L"PnpInstanceID");
  if (!id || id->size() < 3) return false;
  const auto upper = [](wchar_t c) { return c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c; };
  return upper((*id)[0]) == L'P' && upper((*id)[1]) == L'C' && upper((*id)[2]) == L'I';
}

Win32MachineInfo::Win32MachineInfo(RegistrySystemKeys machineKeys)
    : machineKeys_(std::move(machineKeys)) {}

std::optional<CpuIdRegisters> Win32MachineInfo::ReadCpuIdLeaf1() {
#if defined(__x86_64__) || defined(__i386__)
  DWORD_PTR processMask = 0;
  DWORD_PTR systemMask = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) || systemMask == 0) {
    return std::nullopt;
  }
  // A process kept off the first processor cannot make the reading there,
  // and a reading elsewhere carries that processor's number.
  const DWORD_PTR first = systemMask & (~systemMask + 1);
  if ((processMask & first) == 0) return std::nullopt;
  // Only this thread is pinned, so the other threads run on undisturbed.
  const HANDLE thread = GetCurrentThread();
  const DWORD_PTR previous = SetThreadAffinityMask(thread, first);
  if (previous == 0) return std::nullopt;
  // Let the scheduler move the thread before the reading.
  Sleep(0);
  CpuIdRegisters r;
  const bool read = __get_cpuid(1, &r.eax, &r.ebx, &r.ecx, &r.edx) != 0;
  SetThreadAffinityMask(thread, previous);
  if (!read) return std::nullopt;
  return r;
#else
  return std::nullopt;
#endif
}

std::vector<DiskSerialData> Win32MachineInfo::ReadDiskSerials() {
  std::vector<DiskSerialData> found;
  for (int drive = 0; drive < kMaxDrives; ++drive) {
    if (auto block = SmartIdentify(drive)) {
      found.push_back({kDiskMethodSmartIdentify, SerialForm::Identify, std::move(*block)});
    }
  }
  // Each method counts only when the ones before found nothing.
  if (!found.empty()) return found;
  for (int port = 0; port < kMaxDrives; ++port) {
    const std::wstring name = L"\\\\.\\Scsi" + std::to_wstring(port) + L":";
    const Handle device(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                    nullptr));
    if (!device.valid()) continue;
    for (int drive = 0; drive < 2; ++drive) {
      if (auto block = MiniportIdentify(device.get(), drive)) {
        found.push_back({kDiskMethodMiniportIdentify, SerialForm::Identify, std::move(*block)});
      }
    }
  }
  if (!found.empty()) return found;
  for (int drive = 0; drive < kMaxDrives; ++drive) {
    const Handle device = OpenDrive(drive, 0);
    if (!device.valid()) continue;
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    const auto descriptor = Query(device.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query,
                                  kPropertyAnswerSize);
    if (descriptor) {
      if (auto serial = SerialFromDeviceDescriptor(*descriptor)) {
        found.push_back({kDiskMethodStorageQuery, SerialForm::Hexadecimal, std::move(*serial)});
      }
    }
    // The media serial counts only where the descriptor's did not, which is
    // decided when the texts are read; both are kept, the descriptor's first.
    const auto media =
        Query(device.get(), IOCTL_STORAGE_GET_MEDIA_SERIAL_NUMBER, nullptr, 0, kPropertyAnswerSize);
    if (media) {
      if (auto serial = SerialFromMediaAnswer(*media)) {
        found.push_back({kDiskMethodStorageQuery, SerialForm::Media, std::move(*serial)});
      }
    }
  }
  return found;
}

std::optional<std::vector<NetworkAdapter>> Win32MachineInfo::ListAdapters() {
  // The adapters that carry IPv4, as the classic adapter list gives them.
  constexpr ULONG kFlags = GAA_FLAG_SKIP_UNICAST | GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                           GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_FRIENDLY_NAME;
  ULONG size = 16 * 1024;
  std::vector<std::uint64_t> buffer;
  ULONG status = ERROR_BUFFER_OVERFLOW;
  // The list may grow between asking and reading: the call names the size
  // it needs each time.
  for (int attempt = 0; attempt < 4 && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.assign(size / sizeof(std::uint64_t) + 1, 0);
    size = static_cast<ULONG>(buffer.size() * sizeof(std::uint64_t));
    status = GetAdaptersAddresses(AF_INET, kFlags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (status == ERROR_NO_DATA) return std::vector<NetworkAdapter>{};
  if (status != ERROR_SUCCESS) return std::nullopt;
  std::vector<NetworkAdapter> adapters;
  for (auto* entry = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); entry != nullptr;
       entry = entry->Next) {
    if (entry->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
    NetworkAdapter adapter;
    adapter.name = entry->AdapterName != nullptr ? entry->AdapterName : "";
    const auto length =
        std::min<std::size_t>(entry->PhysicalAddressLength, MAX_ADAPTER_ADDRESS_LENGTH);
    adapter.address.assign(entry->PhysicalAddress, entry->PhysicalAddress + length);
    adapter.type = static_cast<int>(entry->IfType);
    adapter.onPciBus = IsPciAdapter(machineKeys_, adapter.name);
    adapters.push_back(std::move(adapter));
  }
  return adapters;
}

std::optional<std::vector<std::wstring>> Win32MachineInfo::RunningProcessNames() {
  const Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return std::nullopt;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  if (!Process32FirstW(snapshot.get(), &entry)) return std::nullopt;
  std::vector<std::wstring> names;
  do {
    // The snapshot names the executable file, folders left off.
    std::wstring name(entry.szExeFile, wcsnlen(entry.szExeFile, MAX_PATH));
    const auto slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos) name.erase(0, slash + 1);
    if (!name.empty()) names.push_back(std::move(name));
    entry.dwSize = sizeof entry;
  } while (Process32NextW(snapshot.get(), &entry));
  return names;
}

}  // namespace platform::win32
