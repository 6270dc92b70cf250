// Builds the demo installers the portal serves: a small shell script that
// records its arguments, signed in the launcher's installer layout, plus the
// faulty copies the launcher must refuse.
#pragma once

#include <map>
#include <string>

namespace portal {

// The demo installer script. When it runs it writes its arguments, one a
// line, to "installer-args" in the folder named by the environment variable
// KX_INSTALLER_RECORD, else in `recordDir` (nothing when both are empty).
std::string DemoInstallerScript(const std::string& recordDir);

// Every variant by name: "good" (signed by the publisher key), "tampered"
// (one payload byte changed after signing), "wrongkey" (signed by another
// key), "truncated" (the last bytes cut off) and "unsigned" (no signature or
// trailer). Empty when the publisher key cannot sign.
std::map<std::string, std::string> BuildInstallerVariants(const std::string& payload,
                                                          const std::string& publisherKeyPem);

}  // namespace portal
