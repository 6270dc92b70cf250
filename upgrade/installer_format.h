// The layout of a signed installer as the download host serves it:
//
//   [installer bytes][version text][trailer, 20 bytes][Ed25519 signature, 64 bytes]
//
// The version text is the version the installer installs: 1 to 32 ASCII
// digits and dots holding at least one digit, whose digits with the dots
// removed read as a number from 1 to 2147483647 (so "3.0.0.1" stands for
// 3001, as the version file's "currentversion" is read).
//
// The trailer is the magic text "KXSIGED2", the installer's byte count as an
// unsigned 64-bit little-endian number and the version text's byte count as
// an unsigned 32-bit little-endian number.
//
// The signature is the publisher key's Ed25519 signature over every byte
// before it: the installer, the version text and the trailer. Neither the
// installer nor its version can be changed without breaking it, and the
// byte counts fix where one ends and the other begins.
//
// Files of the earlier layout, which signed the installer bytes alone and
// carried no version ([installer][signature, 64][magic "KXSIGED1", byte
// count u64]), are refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace upgrade {

inline constexpr std::string_view kInstallerMagic = "KXSIGED2";
inline constexpr std::string_view kOldInstallerMagic = "KXSIGED1";
inline constexpr std::size_t kSignatureSize = 64;
inline constexpr std::size_t kTrailerSize = 20;
inline constexpr std::size_t kMaxVersionTextSize = 32;
// The earlier layout's trailer: magic and byte count.
inline constexpr std::size_t kOldTrailerSize = 16;

// The number a signed version text stands for, or nothing when `text` is
// not a version text as described above.
inline std::optional<std::int32_t> SignedVersionNumber(std::string_view text) {
  if (text.empty() || text.size() > kMaxVersionTextSize) return std::nullopt;
  std::int64_t value = 0;
  bool digits = false;
  for (const char c : text) {
    if (c == '.') continue;
    if (c < '0' || c > '9') return std::nullopt;
    digits = true;
    value = value * 10 + (c - '0');
    if (value > INT32_MAX) return std::nullopt;
  }
  if (!digits || value == 0) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// Writes the trailer for an installer of `payloadSize` bytes and a version
// text of `versionSize` bytes into `out`.
inline void WriteInstallerTrailer(std::uint64_t payloadSize, std::uint32_t versionSize,
                                  unsigned char out[kTrailerSize]) {
  for (std::size_t i = 0; i < kInstallerMagic.size(); ++i) {
    out[i] = static_cast<unsigned char>(kInstallerMagic[i]);
  }
  for (std::size_t i = 0; i < 8; ++i) {
    out[8 + i] = static_cast<unsigned char>(payloadSize >> (8 * i));
  }
  for (std::size_t i = 0; i < 4; ++i) {
    out[16 + i] = static_cast<unsigned char>(versionSize >> (8 * i));
  }
}

}  // namespace upgrade
