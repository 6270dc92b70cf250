// The signature check of a downloaded installer (layout in
// installer_format.h): an Ed25519 signature by the publisher's key over the
// installer's bytes, checked with OpenSSL against the public key this
// launcher was built with.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace upgrade {

enum class InstallerCheck {
  Ok,
  NoTrailer,     // too short for a signature and trailer, or no magic text
  BadLength,     // the trailer's length does not match the file
  BadKey,        // the publisher key cannot be read
  BadSignature,  // not signed by the publisher key over these bytes
};

// Checks `signedBytes` against `publicKeyPem` (an Ed25519 public key in PEM
// form). On success `payload` is the installer part of `signedBytes`.
InstallerCheck VerifySignedInstaller(std::span<const std::uint8_t> signedBytes,
                                     std::string_view publicKeyPem,
                                     std::span<const std::uint8_t>& payload);

// The publisher's public key built into the launcher (PEM).
std::string_view PublisherPublicKeyPem();

}  // namespace upgrade
