/*
 * Collects disk serial data from a sysfs tree in two passes over one disk list. The first climbs
 * from a disk's device to its ATA port folder and parses the identify words found there; the
 * second gathers serial text, whether or not the first pass had a result. A disk can therefore
 * appear twice, and one without data is left out. Folder entries are sorted, so results don't
 * depend on the order in which the file system lists them.
 */
#include "platform/linux/sysfs_disk.h"

#include <algorithm>
#include <charconv>
#include <sstream>
#include <system_error>

#include "platform/linux/proc_text.h"

namespace platform::linux_fs {
namespace {

namespace fs = std::filesystem;

// With the prefix "ata", "ata1" passes, while "ata" and "ata_device" don't.
bool StartsWithNumbered(const std::string& name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// A folder that can't be opened gives an empty list, so callers need no separate check for missing
// folders.
std::vector<fs::path> SortedEntries(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(it->path());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// The identify file of the ATA drive behind a disk: its device sits below a
// port folder "ataN", which holds link*/dev*/ata_device/dev*/id.
std::optional<fs::path> FindIdentifyFile(const fs::path& diskFolder) {
  std::error_code ec;
  // "device" is a link, so it is resolved first; otherwise the parents would be those of the
  // disk's folder, not of the device.
  const auto device = fs::canonical(diskFolder / "device", ec);
  if (ec) return std::nullopt;
  // Climbs one folder at a time and ends at the root, which has no relative part.
  for (fs::path folder = device; folder.has_relative_path(); folder = folder.parent_path()) {
    if (!StartsWithNumbered(folder.filename().string(), "ata")) continue;
    for (const auto& link : SortedEntries(folder)) {
      if (!link.filename().string().starts_with("link")) continue;
      for (const auto& dev : SortedEntries(link)) {
        if (!dev.filename().string().starts_with("dev")) continue;
        for (const auto& classDev : SortedEntries(dev / "ata_device")) {
          const auto id = classDev / "id";
          if (fs::is_regular_file(id, ec)) return id;
        }
      }
    }
    // The nearest port folder decides; folders above it aren't searched.
    return std::nullopt;
  }
  return std::nullopt;
}

// The text of a unit serial number page: a four-byte header whose last two
// bytes give the length of the serial that follows.
std::optional<std::string> SerialFromPage80(const std::string& page) {
  if (page.size() < 4 || static_cast<unsigned char>(page[1]) != 0x80) return std::nullopt;
  // The length is stored high byte first: 0x01 0x02 means 258.
  const std::size_t length = (static_cast<std::size_t>(static_cast<unsigned char>(page[2])) << 8) |
                             static_cast<unsigned char>(page[3]);
  // A length beyond the data is cut: a 10-byte page that claims 20 gives the 6 bytes after the
  // header.
  return page.substr(4, std::min(length, page.size() - 4));
}

std::optional<std::string> SerialText(const fs::path& diskFolder) {
  // The first file that can be read wins, even if its text is empty, and the page below is then
  // not consulted.
  for (const auto& file : {diskFolder / "device" / "serial", diskFolder / "serial"}) {
    if (auto text = ReadSmallFile(file, 4096)) {
      while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
      return text;
    }
  }
  if (const auto page = ReadSmallFile(diskFolder / "device" / "vpd_pg80", 4096)) {
    return SerialFromPage80(*page);
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> ListDisks(const fs::path& sysRoot) {
  std::vector<std::string> disks;
  std::error_code ec;
  for (const auto& entry : SortedEntries(sysRoot / "block")) {
    if (!fs::exists(entry / "device", ec)) continue;
    // SCSI peripheral type 0 is a direct-access disk; 5 is an optical drive.
    if (const auto type = ReadFirstLine(entry / "device" / "type"); type && *type != "0") continue;
    // A device without a readable type file is kept as a disk.
    disks.push_back(entry.filename().string());
  }
  return disks;
}

std::optional<std::string> ParseIdentifyWords(const std::string& text) {
  std::istringstream in(text);
  std::string bytes;
  std::string word;
  // Stops at 512 bytes, so words after the 256th aren't checked.
  while (in >> word && bytes.size() < 512) {
    unsigned value = 0;
    const auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), value, 16);
    // The whole word must be hexadecimal and fit in 16 bits: "12g4" stops early at "g", and
    // "12345" is too large.
    if (ec != std::errc() || ptr != word.data() + word.size() || value > 0xFFFF) {
      return std::nullopt;
    }
    // The word "3142" adds 0x42 and then 0x31.
    bytes.push_back(static_cast<char>(value & 0xFF));
    bytes.push_back(static_cast<char>(value >> 8));
  }
  // The ATA serial number lies in words 10 to 19, so 20 words, or 40 bytes, are needed to hold it.
  if (bytes.size() < 40) return std::nullopt;
  return bytes;
}

std::vector<DiskSerialData> ReadDiskSerials(const fs::path& sysRoot) {
  const auto disks = ListDisks(sysRoot);
  std::vector<DiskSerialData> found;
  for (const auto& disk : disks) {
    const auto idFile = FindIdentifyFile(sysRoot / "block" / disk);
    if (!idFile) continue;
    const auto text = ReadSmallFile(*idFile, 8192);
    if (!text) continue;
    if (auto block = ParseIdentifyWords(*text)) {
      found.push_back({kDiskMethodIdentify, SerialForm::Identify, std::move(*block)});
    }
  }
  // A loop of its own keeps the text entries of all disks behind the identify entries.
  for (const auto& disk : disks) {
    if (auto text = SerialText(sysRoot / "block" / disk)) {
      found.push_back({kDiskMethodSerialText, SerialForm::Text, std::move(*text)});
    }
  }
  return found;
}

}  // namespace platform::linux_fs
