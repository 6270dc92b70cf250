/*
 * Reads short files through a stream, cutting longer ones at the limit instead of failing.
 */
#include "platform/linux/proc_text.h"

#include <fstream>

namespace platform::linux_fs {

std::optional<std::string> ReadSmallFile(const std::filesystem::path& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // The buffer starts at the full limit because /proc files commonly report a size of zero; it
  // shrinks to what arrived.
  std::string data(limit, '\0');
  in.read(data.data(), static_cast<std::streamsize>(limit));
  if (in.bad()) return std::nullopt;
  data.resize(static_cast<std::size_t>(in.gcount()));
  return data;
}

std::optional<std::string> ReadFirstLine(const std::filesystem::path& path) {
  auto data = ReadSmallFile(path, 4096);
  if (!data) return std::nullopt;
  const auto end = data->find('\n');
  if (end != std::string::npos) data->resize(end);
  return data;
}

}  // namespace platform::linux_fs
