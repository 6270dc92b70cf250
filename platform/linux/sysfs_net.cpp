/*
 * Lists network adapters from the class/net folder of a sysfs tree. ReadNetworkAdapters skips
 * loopback, builds a record for each other entry and sorts by interface index, which is then
 * dropped. An attribute that can't be read falls back to a default, such as index 0 or an empty
 * address, so the adapter still appears.
 */
#include "platform/linux/sysfs_net.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "platform/linux/proc_text.h"

namespace platform::linux_fs {
namespace {

// Link-layer types of the kernel (ARPHRD_*).
constexpr int kLinkEther = 1;
constexpr int kLinkLoopback = 772;

// Text after the number is ignored, so "1 x" gives 1. Text that doesn't start with a number, or a
// number too large for int, gives the fallback.
int ReadInt(const std::filesystem::path& path, int fallback) {
  const auto line = ReadFirstLine(path);
  if (!line) return fallback;
  int value = 0;
  const auto [end, ec] = std::from_chars(line->data(), line->data() + line->size(), value);
  return ec == std::errc() ? value : fallback;
}

// Looks at the entry itself, so a link counts even when its target is missing.
bool Exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec)) && !ec;
}

std::string SubsystemOf(const std::filesystem::path& device) {
  std::error_code ec;
  const auto subsystem = std::filesystem::read_symlink(device / "subsystem", ec);
  // The link's last component names the bus: "../../bus/pci" gives "pci".
  return ec ? std::string() : subsystem.filename().string();
}

// A virtio adapter is a PCI device to the machine when its transport is
// virtio-pci: its parent device is then on the PCI bus.
bool IsOnPciBus(const std::filesystem::path& adapterFolder) {
  const auto device = adapterFolder / "device";
  const std::string subsystem = SubsystemOf(device);
  if (subsystem == "pci") return true;
  if (subsystem != "virtio") return false;
  std::error_code ec;
  // Resolved first, because the parent of the unresolved path would be the adapter's folder rather
  // than the parent device.
  const auto real = std::filesystem::canonical(device, ec);
  return !ec && SubsystemOf(real.parent_path()) == "pci";
}

struct Listed {
  int index = 0;
  NetworkAdapter adapter;
};

}  // namespace

// "00:1a:2b" gives the bytes 0x00, 0x1a and 0x2b. One bad part discards the whole address, so a
// partial one isn't returned.
std::vector<std::uint8_t> ParseLinkAddress(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto end = std::min(text.find(':', pos), text.size());
    unsigned value = 0;
    const char* first = text.data() + pos;
    const char* last = text.data() + end;
    const auto [ptr, ec] = std::from_chars(first, last, value, 16);
    // Refuses an empty part, a character that isn't hexadecimal and a part of more than two
    // digits.
    if (ec != std::errc() || ptr != last || last - first > 2) return {};
    bytes.push_back(static_cast<std::uint8_t>(value));
    pos = end + 1;
  }
  return bytes;
}

std::optional<std::vector<NetworkAdapter>> ReadNetworkAdapters(
    const std::filesystem::path& sysRoot) {
  std::error_code ec;
  std::filesystem::directory_iterator it(sysRoot / "class" / "net", ec);
  if (ec) return std::nullopt;
  std::vector<Listed> listed;
  for (const auto& entry : it) {
    const auto& folder = entry.path();
    // The fallback -1 matches neither link type, so such an adapter stays listed.
    const int linkType = ReadInt(folder / "type", -1);
    if (linkType == kLinkLoopback) continue;
    Listed item;
    item.index = ReadInt(folder / "ifindex", 0);
    item.adapter.name = folder.filename().string();
    item.adapter.address = ParseLinkAddress(ReadFirstLine(folder / "address").value_or(""));
    item.adapter.onPciBus = IsOnPciBus(folder);
    const bool wireless = Exists(folder / "wireless") || Exists(folder / "phy80211");
    // Tested before the link type, because wireless adapters commonly report Ethernet there too.
    if (wireless) {
      item.adapter.type = kAdapterWireless;
    } else if (linkType == kLinkEther) {
      item.adapter.type = kAdapterEthernet;
    }
    listed.push_back(std::move(item));
  }
  std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
    // The name breaks ties, such as between adapters whose index fell back to 0, and keeps the
    // order repeatable.
    return a.index != b.index ? a.index < b.index : a.adapter.name < b.adapter.name;
  });
  std::vector<NetworkAdapter> adapters;
  adapters.reserve(listed.size());
  for (auto& item : listed) adapters.push_back(std::move(item.adapter));
  return adapters;
}

}  // namespace platform::linux_fs
