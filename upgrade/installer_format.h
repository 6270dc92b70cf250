// The layout of a signed installer as the download host serves it:
//
//   [installer bytes][Ed25519 signature, 64 bytes][trailer, 16 bytes]
//
// The trailer is the magic text "KXSIGED1" followed by the installer's byte
// count as an unsigned 64-bit little-endian number. The signature is the
// publisher key's Ed25519 signature over the installer bytes alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace upgrade {

inline constexpr std::string_view kInstallerMagic = "KXSIGED1";
inline constexpr std::size_t kSignatureSize = 64;
inline constexpr std::size_t kTrailerSize = 16;
inline constexpr std::size_t kSignedOverhead = kSignatureSize + kTrailerSize;

// Writes the trailer for an installer of `payloadSize` bytes into `out`.
inline void WriteInstallerTrailer(std::uint64_t payloadSize, unsigned char out[kTrailerSize]) {
  for (std::size_t i = 0; i < kInstallerMagic.size(); ++i) {
    out[i] = static_cast<unsigned char>(kInstallerMagic[i]);
  }
  for (std::size_t i = 0; i < 8; ++i) {
    out[8 + i] = static_cast<unsigned char>(payloadSize >> (8 * i));
  }
}

}  // namespace upgrade
