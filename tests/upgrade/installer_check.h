// The installer check on text, against the built-in publisher key.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "upgrade/signed_installer.h"

namespace kxtest {

inline std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The check of `bytes` for the offer `offered` against the built-in key;
// what it finds points into `bytes`.
inline upgrade::InstallerCheck Check(const std::string& bytes, std::int32_t offered,
                                     upgrade::CheckedInstaller* found = nullptr) {
  upgrade::CheckedInstaller checked;
  const auto result = upgrade::CheckSignedInstaller(Bytes(bytes), upgrade::PublisherPublicKeyPem(),
                                                    offered, checked);
  if (found != nullptr) *found = checked;
  return result;
}

}  // namespace kxtest
