// Signing installers for the launcher's upgrade: the installer's bytes and
// the version it installs, then the trailer, then the publisher key's
// Ed25519 signature over all of them (see upgrade/installer_format.h).
#pragma once

#include <string>

namespace signing {

// Signs `payload` as the installer of `version` with the Ed25519 private key
// in `privateKeyPem` and returns the signed installer; empty when `version`
// is no version text (installer_format.h) or on a key or signing failure.
std::string SignInstaller(const std::string& payload, const std::string& version,
                          const std::string& privateKeyPem);

// The Ed25519 signature (64 bytes) of `message` with the private key in
// `privateKeyPem`; empty on a key or signing failure.
std::string SignBytes(const std::string& message, const std::string& privateKeyPem);

// A fresh Ed25519 private key in PEM form.
std::string GeneratePrivateKeyPem();

// The public half, in PEM form, of the private key in `privateKeyPem`;
// empty when that is no private key.
std::string PublicKeyPemOf(const std::string& privateKeyPem);

}  // namespace signing
