// The check of a downloaded installer (layout in installer_format.h): an
// Ed25519 signature by the publisher's key over the installer's bytes and
// the version it installs, checked with OpenSSL against the public key this
// launcher was built with, and that signed version against the one offered.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace upgrade {

enum class InstallerCheck {
  Ok,
  NoTrailer,        // too short for a trailer and signature, or no magic text
  OldFormat,        // the earlier layout, which signs no version
  BadLength,        // the trailer's byte counts do not match the file
  BadKey,           // the publisher key cannot be read
  BadSignature,     // not signed by the publisher key over these bytes
  BadVersion,       // signed, but what is signed as the version is no version
  VersionMismatch,  // signed for another version than the one offered
  NotNewer,         // signed for a version not above this client's
};

// What a passed check found.
struct CheckedInstaller {
  // The installer part of the checked bytes.
  std::span<const std::uint8_t> payload;
  // The signed version text, as the publisher wrote it.
  std::string version;
};

// Checks `signedBytes` against `publicKeyPem` (an Ed25519 public key in PEM
// form) and `offeredVersion`, the number the offered version reads as. Ok
// only when the bytes are signed by that key, for exactly that version, and
// that version is above this client's; then `out` describes them.
InstallerCheck CheckSignedInstaller(std::span<const std::uint8_t> signedBytes,
                                    std::string_view publicKeyPem, std::int32_t offeredVersion,
                                    CheckedInstaller& out);

// The publisher's public key built into the launcher (PEM).
std::string_view PublisherPublicKeyPem();

}  // namespace upgrade
