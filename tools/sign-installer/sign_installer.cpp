// sign-installer: signs an installer for the launcher's upgrade, together
// with the version it installs, with the publisher's Ed25519 private key, or
// makes a new key pair.
//
//   sign-installer --key PRIVATE.pem --version V --in INSTALLER --out SIGNED
//   sign-installer --new-key PRIVATE.pem --public PUBLIC.pem
//
// V is the version the version file will offer for it, e.g. 3.0.0.1: digits
// and dots; the launcher compares it, dots removed, with the offer.
#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tools/sign-installer/installer_signing.h"
#include "upgrade/installer_format.h"

namespace {

bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

bool WriteFile(const std::string& path, const std::string& bytes, mode_t mode) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out.flush()) return false;
  out.close();
  return chmod(path.c_str(), mode) == 0;
}

int Usage() {
  std::cerr << "usage: sign-installer --key PRIVATE.pem --version V --in INSTALLER --out SIGNED\n"
               "       sign-installer --new-key PRIVATE.pem --public PUBLIC.pem\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string key, version, in, out, newKey, publicOut;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const std::string value = argv[i + 1];
    if (arg == "--key")
      key = value;
    else if (arg == "--version")
      version = value;
    else if (arg == "--in")
      in = value;
    else if (arg == "--out")
      out = value;
    else if (arg == "--new-key")
      newKey = value;
    else if (arg == "--public")
      publicOut = value;
    else
      return Usage();
  }
  if (argc % 2 == 0) return Usage();

  if (!newKey.empty()) {
    if (publicOut.empty()) return Usage();
    const std::string pem = signing::GeneratePrivateKeyPem();
    if (pem.empty() || !WriteFile(newKey, pem, 0600) ||
        !WriteFile(publicOut, signing::PublicKeyPemOf(pem), 0644)) {
      std::cerr << "sign-installer: cannot make the key pair\n";
      return 1;
    }
    return 0;
  }
  if (key.empty() || version.empty() || in.empty() || out.empty()) return Usage();
  if (!upgrade::SignedVersionNumber(version)) {
    std::cerr << "sign-installer: " << version
              << " is no version (digits and dots, at most 32, reading as 1 to 2147483647)\n";
    return 2;
  }
  std::string keyPem, payload;
  if (!ReadFile(key, keyPem) || !ReadFile(in, payload)) {
    std::cerr << "sign-installer: cannot read " << (keyPem.empty() ? key : in) << "\n";
    return 1;
  }
  const std::string signedBytes = signing::SignInstaller(payload, version, keyPem);
  if (signedBytes.empty()) {
    std::cerr << "sign-installer: " << key << " is not an Ed25519 private key\n";
    return 1;
  }
  if (!WriteFile(out, signedBytes, 0755)) {
    std::cerr << "sign-installer: cannot write " << out << "\n";
    return 1;
  }
  return 0;
}
