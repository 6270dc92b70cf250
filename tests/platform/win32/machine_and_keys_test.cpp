// The registry's system keys and the machine facts against the real calls,
// with registry trees made under the user's root for the cases a machine's
// own keys cannot show.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/random.h"
#include "platform/utf8.h"
#include "platform/win32/machine_info_win32.h"
#include "platform/win32/system_keys_registry.h"

namespace {

namespace fs = std::filesystem;
using platform::win32::RegistryRoot;
using platform::win32::RegistrySystemKeys;

// Takes one hex digit from the low four bits of each random byte, so 0xA7 gives '7', and six bytes
// give about 16.7 million possible endings. A failed fill is reported with EXPECT, because gtest's
// ASSERT macros cannot return from a function that has a result.
std::wstring RandomName(const wchar_t* prefix) {
  std::array<std::uint8_t, 6> bytes{};
  EXPECT_TRUE(platform::FillRandom(bytes));
  std::wstring name = prefix;
  for (const auto byte : bytes) name += L"0123456789abcdef"[byte & 15];
  return name;
}

// A key tree under the user's root, removed with everything in it when the
// fixture goes.
class RegistryTree {
 public:
  // Only the name is chosen here. The key itself comes into being with the first call to Create,
  // so a tree that was never written to leaves nothing to delete.
  RegistryTree() : base_(L"Software\\" + RandomName(L"kx-keys-test-")) {}
  // A copy would hold the same base path, and whichever object went first would delete the tree
  // the other still uses.
  RegistryTree(const RegistryTree&) = delete;
  RegistryTree& operator=(const RegistryTree&) = delete;
  // RegDeleteTreeW takes the subkeys, the values and the named key itself. Its result is ignored,
  // so a base that was never created does no harm.
  ~RegistryTree() { RegDeleteTreeW(HKEY_CURRENT_USER, base_.c_str()); }

  const std::wstring& Base() const { return base_; }

  void Key(const std::wstring& path) { Close(Create(path)); }
  // A value of any type, its bytes exactly as given.
  void Value(const std::wstring& path, const std::wstring& name, DWORD type,
             const std::string& bytes) {
    // If creation fails the handle is null: the write below then fails too and is reported, and
    // Close skips the null handle.
    const HKEY key = Create(path);
    EXPECT_EQ(
        RegSetValueExW(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                       static_cast<DWORD>(bytes.size())),
        ERROR_SUCCESS);
    Close(key);
  }
  // A text value, stored with its terminating NUL.
  void Text(const std::wstring& path, const std::wstring& name, const std::wstring& text,
            DWORD type = REG_SZ) {
    // The terminator is counted in: L"abc" is stored as 8 bytes with the 2-byte wchar_t of
    // Windows. The explicit length also carries zero bytes through the narrow string, where a
    // plain C-string conversion would stop at the first one.
    Value(path, name, type,
          std::string(reinterpret_cast<const char*>(text.c_str()),
                      (text.size() + 1) * sizeof(wchar_t)));
  }

 private:
  HKEY Create(const std::wstring& path) {
    // RegCreateKeyExW makes missing parent keys and opens a key that already exists, so several
    // values can be written under one path by separate calls. The caller owns the returned handle
    // and must pass it to Close.
    HKEY key = nullptr;
    const std::wstring full = base_ + L"\\" + path;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, full.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    return key;
  }
  static void Close(HKEY key) {
    if (key != nullptr) RegCloseKey(key);
  }

  std::wstring base_;
};

// The bytes without a terminator, so L"abc" gives 6. Tests use it where the stored data must end
// exactly as written, unlike Text, which adds the NUL.
std::string Bytes(const std::wstring& text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

TEST(RegistrySystemKeys, KeysAreFoundByTheirPartsInAnyLetterCase) {
  RegistryTree tree;
  tree.Key(L"SOFTWARE\\iCafe8");
  tree.Key(L"SOFTWARE\\杭州顺网信息技术有限公司\\网维大师蝌蚪娱乐平台");
  tree.Key(L"QvodNetBar\\install");
  const RegistrySystemKeys keys(RegistryRoot::CurrentUser, tree.Base());
  struct Case {
    std::wstring key;
    bool exists;
  };
  // The last row needs its explicit length of 16 to keep the NUL and what follows. A lookup that
  // cut the name at the NUL would ask for SOFTWARE, which exists, so the expected false shows that
  // such a name is turned down as a whole.
  const Case cases[] = {
      {L"SOFTWARE\\iCafe8", true},
      {L"software\\ICAFE8", true},
      {L"\\QvodNetBar\\install", true},
      {L"SOFTWARE\\\\iCafe8\\", true},
      {L"SOFTWARE\\杭州顺网信息技术有限公司\\网维大师蝌蚪娱乐平台", true},
      {L"SOFTWARE", true},
      {L"SOFTWARE\\iCafe", false},
      {L"SOFTWARE\\iCafe8\\below", false},
      {L"SOFTWARE/iCafe8", false},
      // No part at all would name the base itself.
      {L"", false},
      {L"\\\\", false},
      {std::wstring(L"SOFTWARE\0\\iCafe8", 16), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keys.KeyExists(c.key), c.exists) << platform::WideToUtf8(c.key);
  }
  // Without the base the same names are the user's own keys, which hold none of these.
  EXPECT_FALSE(RegistrySystemKeys(RegistryRoot::CurrentUser).KeyExists(L"SOFTWARE\\iCafe8"));
}

TEST(RegistrySystemKeys, TextValuesAreReadWholeAndOtherTypesNotAtAll) {
  RegistryTree tree;
  const std::wstring key = L"SOFTWARE\\Maker\\Product";
  // The spaces, parentheses, Chinese characters and a character outside the 16-bit range, stored
  // as two units, must all come back unchanged.
  const std::wstring folder = L"C:\\Program Files (x86)\\游戏 \U0001F3B2";
  tree.Text(key, L"Path", folder);
  tree.Text(key, L"Expand", L"%ProgramFiles%\\x", REG_EXPAND_SZ);
  tree.Text(key, L"", L"default");
  tree.Text(key, L"Empty", L"");
  // Stored without a terminator, and with an early one.
  tree.Value(key, L"Unterminated", REG_SZ, Bytes(L"abc"));
  // The length of 5 puts all ten bytes into the registry, including "cd" behind the NUL. Reading
  // must stop at the NUL and give "ab".
  tree.Value(key, L"Early", REG_SZ, Bytes(std::wstring(L"ab\0cd", 5)));
  // An odd byte count: half a character is no character.
  tree.Value(key, L"Odd", REG_SZ, Bytes(L"xy") + "z");
  // Without the length of 4 the string would end at the first zero byte and the number would be
  // stored as a single byte.
  tree.Value(key, L"Number", REG_DWORD, std::string("\x01\x00\x00\x00", 4));
  tree.Value(key, L"Binary", REG_BINARY, Bytes(L"bin"));
  const RegistrySystemKeys keys(RegistryRoot::CurrentUser, tree.Base());
  struct Case {
    std::wstring key;
    std::wstring name;
    std::optional<std::wstring> value;
  };
  // An empty value and a missing one must stay apart: the first gives an empty string, the second
  // no value. The expandable text comes back with %ProgramFiles% unexpanded. The name with a NUL
  // in it would match "Path" if it were cut there, so it has to give nothing.
  const Case cases[] = {
      {key, L"Path", folder},
      {L"software\\maker\\PRODUCT", L"path", folder},
      {key, L"Expand", L"%ProgramFiles%\\x"},
      {key, L"", L"default"},
      {key, L"Empty", L""},
      {key, L"Unterminated", L"abc"},
      {key, L"Early", L"ab"},
      {key, L"Odd", L"xy"},
      {key, L"Number", std::nullopt},
      {key, L"Binary", std::nullopt},
      {key, L"Missing", std::nullopt},
      {key, std::wstring(L"Path\0x", 6), std::nullopt},
      {L"SOFTWARE\\Maker", L"Path", std::nullopt},
      {L"SOFTWARE\\Other", L"Path", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keys.ReadValue(c.key, c.name), c.value)
        << platform::WideToUtf8(c.key) << " " << platform::WideToUtf8(c.name);
  }
}

// With its terminator the text takes 80,002 bytes, more than a 64 KiB buffer holds. The repeating
// alphabet makes a lost or shifted piece show, since 26 letters do not line up with power-of-two
// block sizes.
TEST(RegistrySystemKeys, AValueAsLongAsTheRegistryHoldsComesBackWhole) {
  RegistryTree tree;
  std::wstring text;
  for (int i = 0; i < 40000; ++i) text += static_cast<wchar_t>(L'a' + i % 26);
  tree.Text(L"Big", L"Text", text);
  EXPECT_EQ(RegistrySystemKeys(RegistryRoot::CurrentUser, tree.Base()).ReadValue(L"Big", L"Text"),
            text);
}

TEST(AdapterBus, ThePnpInstanceTellsAPciDevice) {
  RegistryTree tree;
  const std::wstring network =
      L"System\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\";
  struct Case {
    std::string adapter;
    std::optional<std::wstring> pnpInstance;
    bool pci;
  };
  // The match is on the leading part of the instance name, whatever its letter case. "PCI" at the
  // end of a USB name does not count, and "PC" is shorter than the prefix that is looked for.
  const Case cases[] = {
      {"{11111111-0000-0000-0000-000000000001}", L"PCI\\VEN_8086&DEV_15B8\\3&11583659&0&FE", true},
      {"{11111111-0000-0000-0000-000000000002}", L"pci\\ven_10ec", true},
      {"{11111111-0000-0000-0000-000000000003}", L"ROOT\\NET\\0000", false},
      {"{11111111-0000-0000-0000-000000000004}", L"USB\\VID_0B95&PID_1790\\PCI", false},
      {"{11111111-0000-0000-0000-000000000005}", L"PC", false},
      {"{11111111-0000-0000-0000-000000000006}", std::nullopt, false},
  };
  for (const auto& c : cases) {
    const std::wstring connection = network + platform::Utf8ToWide(c.adapter) + L"\\Connection";
    if (c.pnpInstance) {
      tree.Text(connection, L"PnpInstanceID", *c.pnpInstance);
    } else {
      // The key is made without its value, so this row tests a missing value. The adapter numbered
      // 99999999 below tests a missing key.
      tree.Key(connection);
    }
  }
  // A name that would reach another adapter's key is refused.
  tree.Text(network + L"Connection", L"PnpInstanceID", L"PCI\\VEN_1");
  const RegistrySystemKeys keys(RegistryRoot::CurrentUser, tree.Base());
  for (const auto& c : cases) {
    EXPECT_EQ(platform::win32::IsPciAdapter(keys, c.adapter), c.pci) << c.adapter;
  }
  EXPECT_FALSE(platform::win32::IsPciAdapter(keys, "{99999999-0000-0000-0000-000000000000}"));
  // An empty name would build a path with two separators in a row. Since empty parts are skipped
  // in a lookup, that path would land on the Connection key written above, whose value does begin
  // with PCI. The false answer therefore has to come from refusing the name, and the lone
  // backslash below is the same case.
  EXPECT_FALSE(platform::win32::IsPciAdapter(keys, ""));
  EXPECT_FALSE(platform::win32::IsPciAdapter(keys, "\\"));
}

// A storage device descriptor of `size` bytes whose serial-number offset
// field says `offset`, with `serial` written there when it fits.
std::string Descriptor(std::size_t size, std::uint32_t offset, const std::string& serial) {
  std::string bytes(size, '\0');
  // The offset goes into bytes 24 to 27, lowest byte first: 40 becomes 28 00 00 00 in hex.
  for (int i = 0; i < 4; ++i) bytes[24 + i] = static_cast<char>((offset >> (8 * i)) & 0xFF);
  // The serial is cut at the end of the answer. With a size of 44 and an offset of 40, "31573"
  // leaves just "3157" and no terminator after it.
  for (std::size_t i = 0; i < serial.size() && offset + i < size; ++i)
    bytes[offset + i] = serial[i];
  return bytes;
}

TEST(DiskAnswers, EachSerialIsTakenFromInsideItsAnswerOnly) {
  struct Case {
    const char* what;
    std::string answer;
    std::optional<std::string> serial;
  };
  // Offset 0 means that the device gives no serial. Offset 64 in a 64-byte answer is the first
  // position past its end, and 27 bytes are one too few to hold the offset field, which ends at
  // 28.
  const Case cases[] = {
      {"serial at its offset", Descriptor(64, 40, "3157 2020"), "3157 2020"},
      {"serial running to the end", Descriptor(44, 40, "31573"), "3157"},
      {"no serial", Descriptor(64, 0, ""), std::nullopt},
      {"offset past the answer", Descriptor(64, 64, ""), std::nullopt},
      {"offset far past the answer", Descriptor(64, 0xFFFFFFF0u, ""), std::nullopt},
      {"too short for the offset field", std::string(27, '\0'), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::win32::SerialFromDeviceDescriptor(c.answer), c.serial) << c.what;
  }

  // The explicit length of 8 keeps the zero bytes, which are part of the expected result. The
  // media serial follows a 16-byte header, and a header with nothing behind it yields no serial.
  const std::string media("W\0\0\0D\0\0\0", 8);
  EXPECT_EQ(platform::win32::SerialFromMediaAnswer(std::string(16, 'h') + media), media);
  EXPECT_EQ(platform::win32::SerialFromMediaAnswer(std::string(16, 'h')), std::nullopt);

  // A 16-byte header and a 512-byte identify block make 528 bytes. The answer cut to 527 is one
  // byte short and has to be refused, even though its serial field is complete.
  std::string driveData(16 + 512, '\0');
  driveData[16 + 20] = 'W';
  EXPECT_EQ(platform::win32::IdentifyFromDriveDataAnswer(driveData), driveData.substr(16));
  EXPECT_EQ(platform::win32::IdentifyFromDriveDataAnswer(driveData.substr(0, 527)), std::nullopt);
  // Nothing else in the answer changes, so the refusal below can come from this byte alone.
  driveData[4] = 1;  // The driver's error code.
  EXPECT_EQ(platform::win32::IdentifyFromDriveDataAnswer(driveData), std::nullopt);

  // A miniport answer: its control block, the drive-data header, the block.
  std::string miniport(28 + 16 + 512, '\0');
  // The block starts at 28 + 16 = 44 and the whole answer is 556 bytes long. A serial byte at
  // block offset 20 is not enough here: the block is accepted once byte 54, in the model name, is
  // filled as well. Cutting the answer to 555 bytes makes it incomplete again.
  miniport[28 + 16 + 20] = 'W';
  EXPECT_EQ(platform::win32::IdentifyFromMiniportAnswer(miniport), std::nullopt)
      << "a block that names no model is no drive";
  miniport[28 + 16 + 54] = 'M';
  EXPECT_EQ(platform::win32::IdentifyFromMiniportAnswer(miniport), miniport.substr(44));
  EXPECT_EQ(platform::win32::IdentifyFromMiniportAnswer(miniport.substr(0, 555)), std::nullopt);
}

// Gives the reference reading of CPUID leaf 1 on the processors in the mask. It runs in a thread
// of its own, so the affinity change ends with that thread and the caller's processor set stays as
// it was.
platform::CpuIdRegisters ReadOn(DWORD_PTR mask) {
  platform::CpuIdRegisters r;
  std::thread reader([&] {
    SetThreadAffinityMask(GetCurrentThread(), mask);
    Sleep(0);
    int regs[4] = {};
    // The leaf number goes in through EAX and the subleaf through ECX. The volatile keeps the
    // compiler from dropping or merging the instruction, whose result depends on the processor it
    // runs on.
    __asm__ volatile("cpuid"
                     : "=a"(regs[0]), "=b"(regs[1]), "=c"(regs[2]), "=d"(regs[3])
                     : "a"(1), "c"(0));
    r = {static_cast<std::uint32_t>(regs[0]), static_cast<std::uint32_t>(regs[1]),
         static_cast<std::uint32_t>(regs[2]), static_cast<std::uint32_t>(regs[3])};
  });
  // The thread writes to r by reference, so it must have ended before r is returned.
  reader.join();
  return r;
}

TEST(MachineFacts, TheProcessorIsReadOnTheFirstProcessorOnly) {
  DWORD_PTR processMask = 0;
  DWORD_PTR systemMask = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask));
  // Isolates the lowest set bit, because adding one to the complement gives the two's-complement
  // negative. For 1100 in binary the result is 0100.
  const DWORD_PTR first = systemMask & (~systemMask + 1);
  platform::win32::Win32MachineInfo info;
  if ((processMask & first) == 0) {
    // A run kept off the first processor (as under taskset) gets no reading.
    EXPECT_FALSE(info.ReadCpuIdLeaf1());
    return;
  }

  // This thread's own processor set is put back after the reading.
  const HANDLE thread = GetCurrentThread();
  // Gives the thread a known set first. SetThreadAffinityMask returns the previous set, so the
  // call after the reading can tell whether that set was put back.
  SetThreadAffinityMask(thread, processMask);
  const auto registers = info.ReadCpuIdLeaf1();
  EXPECT_EQ(SetThreadAffinityMask(thread, processMask), processMask);
  ASSERT_TRUE(registers);
  const auto expected = ReadOn(first);
  EXPECT_EQ(registers->eax, expected.eax);
  // The top byte of EBX is the number of the processor that ran the reading.
  EXPECT_EQ(registers->ebx, expected.ebx);
  EXPECT_EQ(registers->ecx, expected.ecx);
  EXPECT_EQ(registers->edx, expected.edx);
  EXPECT_NE(registers->eax, 0u);

  // A process kept off the first processor gets no reading.
  if (first != processMask) {
    // The enclosing condition makes sure another processor remains, since an empty mask would be
    // rejected. The full mask is set again below, both for the last reading and for tests that run
    // later in this process.
    ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), processMask & ~first));
    EXPECT_FALSE(info.ReadCpuIdLeaf1());
    ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), processMask));
    EXPECT_TRUE(info.ReadCpuIdLeaf1());
  }
}

// The hardware addresses the Linux machine under Wine gives its interfaces,
// read from its own sysfs; empty on Windows itself, which has no such tree.
std::set<std::vector<std::uint8_t>> HostAddresses() {
  std::set<std::vector<std::uint8_t>> addresses;
  std::error_code ec;
  // With the error code passed in, a missing folder gives an empty range instead of an exception,
  // so the result on Windows is simply an empty set.
  for (const auto& entry : fs::directory_iterator(L"Z:\\sys\\class\\net", ec)) {
    std::ifstream in(entry.path() / L"address");
    std::string text;
    std::getline(in, text);
    std::vector<std::uint8_t> bytes;
    // Steps over two digits and a colon at a time: "02:42:ac" is read at positions 0, 3 and 6. The
    // bound makes sure that two digits are there, and an empty line gives an empty address.
    for (std::size_t i = 0; i + 1 < text.size(); i += 3) {
      bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    addresses.insert(bytes);
  }
  return addresses;
}

TEST(MachineFacts, AdaptersAreTheSystemsOwnWithoutLoopback) {
  platform::win32::Win32MachineInfo info;
  const auto adapters = info.ListAdapters();
  ASSERT_TRUE(adapters);
  const auto host = HostAddresses();
  std::set<std::string> names;
  for (const auto& adapter : *adapters) {
    EXPECT_NE(adapter.type, platform::kAdapterLoopback) << adapter.name;
    // The insertion reports false for a name already in the set, so two adapters with the same
    // name fail here.
    EXPECT_TRUE(names.insert(adapter.name).second) << adapter.name;
    EXPECT_LE(adapter.address.size(), 8u) << adapter.name;
    // There is nothing to compare with on Windows itself, and an adapter may have no hardware
    // address, so both cases are skipped.
    if (!host.empty() && !adapter.address.empty()) {
      EXPECT_TRUE(host.count(adapter.address)) << adapter.name;
    }
  }
}

TEST(MachineFacts, RunningProcessesAreNamedByTheirExecutableFiles) {
  std::array<wchar_t, MAX_PATH> self{};
  ASSERT_GT(GetModuleFileNameW(nullptr, self.data(), self.size()), 0u);
  // A program under a name of its own, held suspended while it is looked for.
  const fs::path copy = fs::temp_directory_path() / (RandomName(L"kx-probe-") + L" 程序.exe");
  ASSERT_TRUE(CopyFileW(self.data(), copy.c_str(), TRUE));
  // The quotes keep the path together, since the file name contains a space. The string is not
  // const because CreateProcessW may write into the command line it is given.
  std::wstring line = L"\"" + copy.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(copy.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                             nullptr, nullptr, &startup, &process));
  platform::win32::Win32MachineInfo info;
  const auto names = info.RunningProcessNames();
  TerminateProcess(process.hProcess, 0);
  // Termination is asynchronous, so the second listing and the deletion of the file have to wait
  // for the process to be gone. The wait ends after ten seconds at most.
  WaitForSingleObject(process.hProcess, 10000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  const auto after = info.RunningProcessNames();
  // Processes, handles and file are cleared away before the results are checked, because a failed
  // ASSERT leaves the test at once.
  DeleteFileW(copy.c_str());

  ASSERT_TRUE(names);
  const auto has = [](const std::vector<std::wstring>& list, const std::wstring& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
  };
  EXPECT_TRUE(has(*names, fs::path(self.data()).filename().wstring()));
  EXPECT_TRUE(has(*names, copy.filename().wstring()));
  ASSERT_TRUE(after);
  EXPECT_FALSE(has(*after, copy.filename().wstring()));
}

}  // namespace
