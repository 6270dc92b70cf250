// Disk serial data, read from a sysfs tree.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine_info.h"

namespace platform::linux_fs {

// Methods, tried in this order.
inline constexpr int kDiskMethodIdentify = 0;
inline constexpr int kDiskMethodSerialText = 1;

// The disks of `sysRoot`/block in name order: entries backed by a device,
// leaving out optical drives and other devices that are not direct-access
// disks, and loop, RAM and mapper devices (which have no device).
std::vector<std::string> ListDisks(const std::filesystem::path& sysRoot);

// A drive's identify block as the kernel shows it (256 16-bit words in
// hexadecimal, separated by white space) turned into its 512 raw bytes,
// each word low byte first. Nothing when the text holds fewer than 20 words
// or anything that is not a word.
std::optional<std::string> ParseIdentifyWords(const std::string& text);

// For each disk, first disk first: the cached identify block of the ATA
// drive behind it (method 0); then for each disk the serial text the system
// reports for it (method 1): the device's "serial", the disk's own "serial",
// or the unit serial number page ("vpd_pg80").
std::vector<DiskSerialData> ReadDiskSerials(const std::filesystem::path& sysRoot);

}  // namespace platform::linux_fs
