// Signing installers for the launcher's upgrade: the installer's bytes,
// then the publisher key's Ed25519 signature over them, then the trailer
// (see upgrade/installer_format.h).
#pragma once

#include <string>

namespace signing {

// Signs `payload` with the Ed25519 private key in `privateKeyPem` and returns
// the signed installer; empty on a key or signing failure.
std::string SignInstaller(const std::string& payload, const std::string& privateKeyPem);

// A fresh Ed25519 private key in PEM form.
std::string GeneratePrivateKeyPem();

}  // namespace signing
