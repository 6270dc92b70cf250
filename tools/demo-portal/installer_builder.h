// Builds the demo installers the portal serves: a small shell script that
// records how it was started, signed in the launcher's installer layout for
// the version on offer, plus the faulty copies the launcher must refuse.
#pragma once

#include <map>
#include <string>

namespace portal {

// The demo installer script. When it runs it writes the path it was started
// from to "installer-path", then its arguments, one a line, to
// "installer-args", in the folder named by the environment variable
// KX_INSTALLER_RECORD, else in `recordDir` (nothing when both are empty).
// "installer-args" appears whole and last.
std::string DemoInstallerScript(const std::string& recordDir);

// Every variant by name, for an offer of `version`:
//   good        signed by the publisher key for `version`
//   tampered    good with one installer byte changed after signing
//   wrongkey    signed for `version` by another key
//   truncated   good with its last bytes cut off
//   unsigned    the installer alone
//   replay      signed by the publisher key, but for the release before
//               `version` (one less, dots removed): an old installer served
//               again under a newer offer
//   relabelled  replay with its version rewritten to `version`, its
//               signature kept
//   oldformat   signed by the publisher key in the earlier layout, which
//               carries no version
// Empty when the publisher key cannot sign or `version` is no version text.
std::map<std::string, std::string> BuildInstallerVariants(const std::string& payload,
                                                          const std::string& version,
                                                          const std::string& publisherKeyPem);

// The installer part and the version text of a file in the signed layout
// (installer_format.h), by its trailer alone: the signature is not checked.
// False when the file is not in that layout.
bool SplitSignedInstaller(const std::string& signedBytes, std::string& payload,
                          std::string& version);

// The variants around a publisher's own signed installer `signedFile`, for
// an offer of `version`: `good` is the file exactly as given, whatever
// version it was signed for, and `tampered` the file with one installer
// byte changed; the others are made from its installer part as
// BuildInstallerVariants makes them. Empty when the file is not in the
// signed layout or the others cannot be made.
std::map<std::string, std::string> BuildVariantsAround(const std::string& signedFile,
                                                       const std::string& version,
                                                       const std::string& publisherKeyPem);

}  // namespace portal
