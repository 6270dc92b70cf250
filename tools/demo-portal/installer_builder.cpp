#include "tools/demo-portal/installer_builder.h"

#include "tools/sign-installer/installer_signing.h"

namespace portal {
namespace {

// Quotes `text` for a POSIX shell as one word.
std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

std::string DemoInstallerScript(const std::string& recordDir) {
  return "#!/bin/sh\n"
         "# Demo installer served by the demo portal. It installs nothing: it\n"
         "# records the arguments it was started with, one a line, for tests.\n"
         "recorded=" +
         ShellQuote(recordDir) +
         "\n"
         "dir=\"${KX_INSTALLER_RECORD:-$recorded}\"\n"
         "[ -n \"$dir\" ] || exit 0\n"
         "tmp=\"$dir/.installer-args.$$\"\n"
         "printf '%s\\n' \"$@\" > \"$tmp\" && mv -f \"$tmp\" \"$dir/installer-args\"\n";
}

std::map<std::string, std::string> BuildInstallerVariants(const std::string& payload,
                                                          const std::string& publisherKeyPem) {
  const std::string good = signing::SignInstaller(payload, publisherKeyPem);
  if (good.empty()) return {};
  std::map<std::string, std::string> variants;
  variants["good"] = good;
  std::string tampered = good;
  // Change a byte of the script's comment, so the copy would still run and
  // record its start if a faulty check let it through.
  const auto comment = payload.find("installs nothing");
  tampered[comment == std::string::npos ? payload.size() / 2 : comment] ^= 0x20;
  variants["tampered"] = tampered;
  variants["wrongkey"] = signing::SignInstaller(payload, signing::GeneratePrivateKeyPem());
  variants["truncated"] = good.substr(0, good.size() - 7);
  variants["unsigned"] = payload;
  return variants;
}

}  // namespace portal
