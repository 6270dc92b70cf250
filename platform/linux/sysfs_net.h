// The network adapters, read from a sysfs tree (class/net).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine_info.h"

namespace platform::linux_fs {

// Parses a link-layer address written as hexadecimal bytes separated by
// colons ("00:1a:2b:3c:4d:5e"); an unreadable text gives no bytes.
std::vector<std::uint8_t> ParseLinkAddress(const std::string& text);

// Every adapter of `sysRoot`/class/net except loopback ones, in the order of
// their interface index. Wired Ethernet adapters have the Ethernet type,
// wireless ones (with a "wireless" or "phy80211" entry) the wireless type;
// an adapter is on the PCI bus when its device's subsystem is "pci", or
// "virtio" with a parent device on the PCI bus.
// Nothing when the folder can't be listed.
std::optional<std::vector<NetworkAdapter>> ReadNetworkAdapters(
    const std::filesystem::path& sysRoot);

}  // namespace platform::linux_fs
