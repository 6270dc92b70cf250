/*
 * Checks how the machine identity text is put together from processor, disk and network adapter.
 * Most tests build a small sysfs tree, read it through SysfsMachineInfo and ask a MachineIdentity
 * for one text or the combined one. The processor part may come from the real machine, so tests of
 * the combined text accept its absence. A counting source replaces the tree where repeated
 * readings matter.
 */
#include "stats/machine_identity.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/linux/sysfs_disk.h"
#include "platform/linux/sysfs_machine_info.h"
#include "platform/linux/sysfs_net.h"
#include "stats/md5.h"
#include "tests/support/temp_dir.h"

namespace {

// A sysfs tree for the identity readers.
class SysTree : public kxtest::TempDir {
 public:
  // Each tree starts with processor 0 as the only one online; disks and adapters are added by the
  // tests.
  SysTree() : TempDir("stats") { File("devices/system/cpu/online", "0\n"); }

  // Link type 1 is Ethernet and 772 is loopback. An empty bus leaves out the device folder, which
  // is how a virtual adapter looks in sysfs, and a wireless one is marked just by having a
  // `wireless` folder.
  void Adapter(const std::string& name, int index, const std::string& address, int linkType,
               const std::string& bus, bool wireless) {
    const std::string folder = "class/net/" + name;
    File(folder + "/ifindex", std::to_string(index) + "\n");
    File(folder + "/type", std::to_string(linkType) + "\n");
    File(folder + "/address", address + "\n");
    if (!bus.empty()) {
      Folder(folder + "/device");
      // The bus folder is not created, so this link dangles; the bus is known from the last part
      // of the link text.
      Link(folder + "/device/subsystem", "../../../../bus/" + bus);
    }
    if (wireless) Folder(folder + "/wireless");
  }

  // An ATA disk "sda" whose drive's cached identify block holds `serial` in
  // words 10 to 19.
  void AtaDisk(const std::string& serial) {
    const std::string port = "devices/pci0000:00/0000:00:1f.2/ata1";
    const std::string scsi = port + "/host0/target0:0:0/0:0:0:0";
    File(scsi + "/type", "0\n");
    Folder("block/sda");
    // The link leads to the SCSI device below host0, while the identify block is written below
    // link1 of the same ATA port. A reader must therefore climb from the resolved device to the
    // port to find it.
    Link("block/sda/device", "../../" + scsi);
    std::string padded = serial;
    // The serial field is 20 characters wide: shorter serials are filled with spaces and longer
    // ones cut.
    padded.resize(20, ' ');
    std::string words;
    for (int i = 0; i < 256; ++i) {
      unsigned word = 0x0040;
      if (i >= 10 && i < 20) {
        const auto k = static_cast<std::size_t>(i - 10) * 2;
        // ATA text has the first character of each pair in the high byte, so "WX" becomes the word
        // 5758.
        word = (static_cast<unsigned char>(padded[k]) << 8) |
               static_cast<unsigned char>(padded[k + 1]);
      }
      char text[8];
      // Words are written as four hex digits, eight to a line.
      std::snprintf(text, sizeof text, "%04x%c", word, ((i + 1) % 8) ? ' ' : '\n');
      words += text;
    }
    File(port + "/link1/dev1.0/ata_device/dev1.0/id", words);
  }
};

// Builds a new reader and identity for each call, so no earlier result can be reused.
std::wstring AdapterText(const SysTree& tree) {
  platform::linux_fs::SysfsMachineInfo info(tree.Path(), tree.Path() / "proc");
  stats::MachineIdentity identity(info);
  return identity.GetAdapterIdText();
}

TEST(AdapterChoice, WiredPciAdapterWinsOverAWirelessOneListedBefore) {
  SysTree tree;
  tree.Adapter("lo", 1, "00:00:00:00:00:00", 772, "", false);
  tree.Adapter("wlan0", 2, "a0:b1:c2:d3:e4:f5", 1, "pci", true);
  // wlan0 has the lower index, so picking by index alone would give the wrong adapter. The text
  // has the colons removed and the letters in upper case.
  tree.Adapter("eth0", 3, "00:11:22:33:44:55", 1, "pci", false);
  EXPECT_EQ(AdapterText(tree), L"001122334455");
}

TEST(AdapterChoice, OnlyVirtualAdaptersGiveTheFirstInIndexOrder) {
  SysTree tree;
  tree.Adapter("lo", 1, "00:00:00:00:00:00", 772, "", false);
  tree.Adapter("br-x", 5, "02:42:ac:11:00:01", 1, "", false);
  // Added after br-x but with index 3 against 5, so it must win by index and not by order of
  // creation. The loopback has the lowest index of all and is still passed over.
  tree.Adapter("virbr0", 3, "52:54:00:ab:cd:ef", 1, "", false);
  // Wired, but on USB: not a physical adapter either.
  tree.Adapter("usb0", 4, "0a:0b:0c:0d:0e:0f", 1, "usb", false);
  EXPECT_EQ(AdapterText(tree), L"525400ABCDEF");
}

// A virtual machine's network card: a virtio device whose transport is a
// PCI device is a PCI adapter; one on another transport is not.
TEST(AdapterChoice, VirtioAdapterOnAPciTransportIsPhysical) {
  for (const bool pciTransport : {true, false}) {
    SysTree tree;
    // Has a lower index than eth0, so eth0 can only be chosen for being physical. On the non-PCI
    // transport the choice falls back to this one.
    tree.Adapter("ifb0", 2, "aa:aa:aa:aa:aa:aa", 1, "", false);
    const std::string transport = "devices/pci0000:00/0000:00:03.0";
    tree.Folder(transport + "/virtio0");
    tree.Link(transport + "/subsystem",
              std::string("../../../bus/") + (pciTransport ? "pci" : "platform"));
    tree.Link(transport + "/virtio0/subsystem", "../../../../bus/virtio");
    tree.File("class/net/eth0/ifindex", "3\n");
    tree.File("class/net/eth0/type", "1\n");
    tree.File("class/net/eth0/address", "52:54:00:12:34:56\n");
    // Written by hand because Adapter() makes `device` a real folder. Here it must be a link to
    // virtio0, so that the reader can find the transport in the folder above.
    tree.Link("class/net/eth0/device", "../../../" + transport + "/virtio0");
    EXPECT_EQ(AdapterText(tree), pciTransport ? L"525400123456" : L"AAAAAAAAAAAA");
  }
}

TEST(AdapterChoice, NoAdapterGivesNoTextAndTheDigestOfEmptyInput) {
  SysTree tree;
  tree.Adapter("lo", 1, "00:00:00:00:00:00", 772, "", false);
  tree.AtaDisk("DISK1");
  platform::linux_fs::SysfsMachineInfo info(tree.Path(), tree.Path() / "proc");
  stats::MachineIdentity identity(info);
  std::wstring mac = L"untouched";
  EXPECT_FALSE(identity.GetMacText(mac));
  // A failed reading returns false and leaves the caller's string as it was.
  EXPECT_EQ(mac, L"untouched");
  EXPECT_EQ(identity.GetAdapterIdText(), L"");
  EXPECT_EQ(stats::Md5Hex(identity.GetAdapterIdText()), L"d41d8cd98f00b204e9800998ecf8427e");
  // The machine text is then processor text and disk serial only.
  std::wstring cpu;
  const bool haveCpu = identity.GetCpuIdText(cpu);
  // The disk serial follows directly, with no separator or placeholder for the absent adapter.
  EXPECT_EQ(identity.GetMachineIdText(), (haveCpu ? cpu : L"") + L"DISK1");
}

TEST(AdapterChoice, AnUnreadableListGivesNoText) {
  SysTree tree;  // No class/net at all.
  EXPECT_EQ(AdapterText(tree), L"");
}

TEST(LinkAddress, ParsesColonSeparatedBytes) {
  using platform::linux_fs::ParseLinkAddress;
  // Digits of either case are accepted.
  EXPECT_EQ(ParseLinkAddress("00:1a:2B:3c:4d:5e"),
            (std::vector<std::uint8_t>{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}));
  EXPECT_TRUE(ParseLinkAddress("").empty());
  // An empty group, a bad digit or a group of three digits discards the whole address; the valid
  // bytes are not returned on their own.
  EXPECT_TRUE(ParseLinkAddress("00::11").empty());
  EXPECT_TRUE(ParseLinkAddress("zz:11").empty());
  EXPECT_TRUE(ParseLinkAddress("123:11").empty());
}

TEST(DiskSerial, IdentifyDataOfTheAtaDriveDropsSpaces) {
  SysTree tree;
  // Spaces at both ends and in the middle, besides the padding added by AtaDisk; the expected text
  // has none of them.
  tree.AtaDisk(" WD WX21A ");
  // A second disk with a serial text: the identify method found one, so the
  // text method is not used.
  tree.File("block/sdb/device/serial", "OTHER\n");
  platform::linux_fs::SysfsMachineInfo info(tree.Path(), tree.Path() / "proc");
  stats::MachineIdentity identity(info);
  std::wstring serial;
  ASSERT_TRUE(identity.GetDiskSerialText(serial));
  EXPECT_EQ(serial, L"WDWX21A");
}

TEST(DiskSerial, FallsBackToTheSerialTextOfTheFirstDisk) {
  SysTree tree;
  tree.Folder("block/loop0");                 // No device: skipped.
  tree.File("block/sr0/device/type", "5\n");  // Optical drive: skipped.
  tree.File("block/sr0/device/serial", "OPTICAL\n");
  // First of the two usable disks by name. Its serial loses the inner space as well as those at
  // the ends.
  tree.File("block/nvme0n1/device/serial", "  S4EW NX0R123456   \n");
  tree.Folder("block/vda/device");
  // This disk has its serial beside the device folder rather than in it. It is not used here, as
  // nvme0n1 already gave one.
  tree.File("block/vda/serial", "VIRTIO1");
  platform::linux_fs::SysfsMachineInfo info(tree.Path(), tree.Path() / "proc");
  stats::MachineIdentity identity(info);
  std::wstring serial;
  ASSERT_TRUE(identity.GetDiskSerialText(serial));
  EXPECT_EQ(serial, L"S4EWNX0R123456");
  // The loop device and the optical drive are left out of the list itself, not just of the serial
  // search.
  EXPECT_EQ(platform::linux_fs::ListDisks(tree.Path()),
            (std::vector<std::string>{"nvme0n1", "vda"}));
}

TEST(DiskSerial, ReadsTheUnitSerialNumberPage) {
  SysTree tree;
  tree.File("block/sda/device/type", "0\n");
  // The length is given because the data begins with a zero byte, where a plain literal would end.
  // Four header bytes and the eight characters of "ZA1 B2C3" make 12.
  tree.File("block/sda/device/vpd_pg80", std::string("\x00\x80\x00\x08"
                                                     "ZA1 B2C3",
                                                     12));
  platform::linux_fs::SysfsMachineInfo info(tree.Path(), tree.Path() / "proc");
  stats::MachineIdentity identity(info);
  std::wstring serial;
  ASSERT_TRUE(identity.GetDiskSerialText(serial));
  EXPECT_EQ(serial, L"ZA1B2C3");
}

TEST(DiskSerial, NoDiskGivesNothing) {
  SysTree tree;
  platform::linux_fs::SysfsMachineInfo info(tree.Path(), tree.Path() / "proc");
  stats::MachineIdentity identity(info);
  std::wstring serial = L"untouched";
  EXPECT_FALSE(identity.GetDiskSerialText(serial));
  EXPECT_EQ(serial, L"untouched");
}

TEST(IdentifyWords, ParseToLittleEndianBytes) {
  using platform::linux_fs::ParseIdentifyWords;
  std::string text;
  // The serial ends with word 19, so 20 words are the least that can be accepted.
  for (int i = 0; i < 20; ++i) text += "4157 ";
  const auto bytes = ParseIdentifyWords(text);
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->size(), 40u);
  // The low byte of 0x4157 comes first. Text fields therefore come out with each pair of
  // characters swapped, and the serial reader has to swap them back.
  EXPECT_EQ((*bytes)[0], '\x57');
  EXPECT_EQ((*bytes)[1], '\x41');
  EXPECT_FALSE(ParseIdentifyWords("4157 4157"));     // Too short for the serial.
  EXPECT_FALSE(ParseIdentifyWords(text + "xyz"));    // Not a word.
  EXPECT_FALSE(ParseIdentifyWords(text + "12345"));  // Above 16 bits.
}

TEST(MachineText, ConcatenatesProcessorDiskAndAdapterInOrder) {
  SysTree tree;
  tree.AtaDisk("WX21A");
  tree.Adapter("eth0", 2, "00:11:22:33:44:55", 1, "pci", false);
  platform::linux_fs::SysfsMachineInfo info(tree.Path(), tree.Path() / "proc");
  stats::MachineIdentity identity(info);
  std::wstring cpu;
  const bool haveCpu = identity.GetCpuIdText(cpu);
  if (haveCpu) {
    // Four groups of eight hex digits and three dashes: 32 + 3 = 35.
    EXPECT_EQ(cpu.size(), 35u);
  }
  // Disk serial and adapter text follow each other without a separator, so the order alone defines
  // the result.
  EXPECT_EQ(identity.GetMachineIdText(), (haveCpu ? cpu : L"") + L"WX21A001122334455");
}

// A recording source for the caching rule.
class CountingInfo : public platform::MachineInfo {
 public:
  // Fails on the first call and then returns the call count in the first register, so the text
  // shows which reading it came from.
  std::optional<platform::CpuIdRegisters> ReadCpuIdLeaf1() override {
    ++cpuReads;
    if (cpuReads == 1) return std::nullopt;
    return platform::CpuIdRegisters{static_cast<std::uint32_t>(cpuReads), 2, 3, 4};
  }
  // The remaining sources supply nothing, which leaves the processor as the sole part of the
  // machine text.
  std::vector<platform::DiskSerialData> ReadDiskSerials() override { return {}; }
  std::optional<std::vector<platform::NetworkAdapter>> ListAdapters() override {
    return std::nullopt;
  }
  std::optional<std::vector<std::wstring>> RunningProcessNames() override { return std::nullopt; }
  int cpuReads = 0;
};

TEST(ProcessorText, KeptAfterTheFirstSuccessfulReading) {
  CountingInfo info;
  stats::MachineIdentity identity(info);
  std::wstring text;
  EXPECT_FALSE(identity.GetCpuIdText(text));  // A failure is not kept: try again next time.
  ASSERT_TRUE(identity.GetCpuIdText(text));
  // The leading 2 comes from the second reading, the first that succeeded; the other registers are
  // fixed.
  EXPECT_EQ(text, L"00000002-00000002-00000003-00000004");
  ASSERT_TRUE(identity.GetCpuIdText(text));
  EXPECT_EQ(text, L"00000002-00000002-00000003-00000004");
  // The third request was answered from the kept text. Another reading would have raised the count
  // to 3 and changed the first group.
  EXPECT_EQ(info.cpuReads, 2);
  // With no other source the machine text is the processor text alone.
  EXPECT_EQ(identity.GetMachineIdText(), text);
}

}  // namespace
