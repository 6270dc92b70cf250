/*
 * Makes the demo installer and its faulty copies as byte strings keyed by name. Signed copies are
 * laid out as payload, version text, trailer, signature, so relabelling and splitting work by
 * offsets, from the start or back from the end. BuildInstallerVariants signs a bare payload;
 * BuildVariantsAround splits a signed file, runs its payload through the same function, then
 * replaces two entries with bytes of the given file.
 */
#include "tools/demo-portal/installer_builder.h"

#include "tools/sign-installer/installer_signing.h"
#include "upgrade/installer_format.h"

namespace portal {
namespace {

// Quotes `text` for a POSIX shell as one word.
std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote
    // added and the quoting reopened: a'b becomes 'a'\''b'.
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// The signed installer `signedBytes` of a `payloadSize`-byte installer with
// its version text replaced by `version`, trailer to match, signature kept.
std::string Relabelled(const std::string& signedBytes, std::size_t payloadSize,
                       const std::string& version) {
  const std::string signature = signedBytes.substr(signedBytes.size() - upgrade::kSignatureSize);
  unsigned char trailer[upgrade::kTrailerSize];
  upgrade::WriteInstallerTrailer(payloadSize, static_cast<std::uint32_t>(version.size()), trailer);
  return signedBytes.substr(0, payloadSize) + version +
         std::string(reinterpret_cast<const char*>(trailer), sizeof trailer) + signature;
}

// The earlier layout: the installer, a signature over it alone, its magic
// and byte count.
std::string OldFormat(const std::string& payload, const std::string& keyPem) {
  std::string out = payload + signing::SignBytes(payload, keyPem);
  out += upgrade::kOldInstallerMagic;
  // Low byte first: a size of 300 gives 0x2c, 0x01, then six zero bytes.
  for (std::size_t i = 0; i < 8; ++i) {
    out += static_cast<char>(static_cast<std::uint64_t>(payload.size()) >> (8 * i));
  }
  return out;
}

}  // namespace

std::string DemoInstallerScript(const std::string& recordDir) {
  // The variable wins only when set and not empty. Each file is written under a name holding the
  // process id and then renamed, so readers see it whole. With no arguments, printf still writes
  // one empty line.
  return "#!/bin/sh\n"
         "# Demo installer served by the demo portal. It installs nothing: it\n"
         "# records where it was started from and its arguments, for tests.\n"
         "recorded=" +
         ShellQuote(recordDir) +
         "\n"
         "dir=\"${KX_INSTALLER_RECORD:-$recorded}\"\n"
         "[ -n \"$dir\" ] || exit 0\n"
         "tmp=\"$dir/.installer-record.$$\"\n"
         "printf '%s\\n' \"$0\" > \"$tmp\" && mv -f \"$tmp\" \"$dir/installer-path\"\n"
         "printf '%s\\n' \"$@\" > \"$tmp\" && mv -f \"$tmp\" \"$dir/installer-args\"\n";
}

std::map<std::string, std::string> BuildInstallerVariants(const std::string& payload,
                                                          const std::string& version,
                                                          const std::string& publisherKeyPem) {
  const auto number = upgrade::SignedVersionNumber(version);
  if (!number) return {};
  const std::string good = signing::SignInstaller(payload, version, publisherKeyPem);
  if (good.empty()) return {};
  std::map<std::string, std::string> variants;
  variants["good"] = good;
  std::string tampered = good;
  // Change a byte of the script's comment, so the copy would still run and
  // record its start if a faulty check let it through.
  const auto comment = payload.find("installs nothing");
  // The payload starts the signed copy, so an offset into it fits both. The flip turns the "i" of
  // "installs" into "I".
  tampered[comment == std::string::npos ? payload.size() / 2 : comment] ^= 0x20;
  variants["tampered"] = tampered;
  variants["wrongkey"] = signing::SignInstaller(payload, version, signing::GeneratePrivateKeyPem());
  // Cutting the end also shifts where a reader counting back from it looks for the trailer.
  variants["truncated"] = good.substr(0, good.size() - 7);
  variants["unsigned"] = payload;
  const std::string older = std::to_string(*number > 1 ? *number - 1 : 1);
  const std::string replay = signing::SignInstaller(payload, older, publisherKeyPem);
  variants["replay"] = replay;
  variants["relabelled"] = Relabelled(replay, payload.size(), version);
  variants["oldformat"] = OldFormat(payload, publisherKeyPem);
  return variants;
}

bool SplitSignedInstaller(const std::string& signedBytes, std::string& payload,
                          std::string& version) {
  constexpr std::size_t kTail = upgrade::kTrailerSize + upgrade::kSignatureSize;
  if (signedBytes.size() < kTail) return false;
  const std::size_t trailerAt = signedBytes.size() - kTail;
  if (signedBytes.compare(trailerAt, upgrade::kInstallerMagic.size(), upgrade::kInstallerMagic) !=
      0) {
    return false;
  }
  std::uint64_t payloadSize = 0;
  std::uint32_t versionSize = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    // Without the unsigned cast, a byte from 0x80 up could be sign-extended and set all the higher
    // bits.
    payloadSize |= std::uint64_t{static_cast<unsigned char>(signedBytes[trailerAt + 8 + i])}
                   << (8 * i);
  }
  for (std::size_t i = 0; i < 4; ++i) {
    versionSize |= std::uint32_t{static_cast<unsigned char>(signedBytes[trailerAt + 16 + i])}
                   << (8 * i);
  }
  // The first test keeps the subtraction from wrapping. With the trailer at 107 and a version of 7
  // bytes, only a payload size of 100 passes.
  if (versionSize > trailerAt || payloadSize != trailerAt - versionSize) return false;
  payload = signedBytes.substr(0, payloadSize);
  version = signedBytes.substr(payloadSize, versionSize);
  return true;
}

std::map<std::string, std::string> BuildVariantsAround(const std::string& signedFile,
                                                       const std::string& version,
                                                       const std::string& publisherKeyPem) {
  std::string payload, signedVersion;
  // An empty payload is refused because the byte flipped below would then lie outside it.
  if (!SplitSignedInstaller(signedFile, payload, signedVersion) || payload.empty()) return {};
  auto variants = BuildInstallerVariants(payload, version, publisherKeyPem);
  if (variants.empty()) return {};
  variants["good"] = signedFile;
  // Tampering starts from the given file, so its own signature is the one that no longer matches.
  std::string tampered = signedFile;
  tampered[payload.size() / 2] ^= 0x20;
  variants["tampered"] = tampered;
  return variants;
}

}  // namespace portal
