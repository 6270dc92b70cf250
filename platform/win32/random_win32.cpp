/*
 * Fills a buffer from the system's random generator, at most 1 GiB per call because the length is
 * a 32-bit ULONG; an empty buffer succeeds at once.
 */
#include <windows.h>

#include <bcrypt.h>

#include "platform/windows/names_fence.h"

#include <algorithm>

#include "platform/random.h"

namespace platform {

bool FillRandom(std::span<std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!BCRYPT_SUCCESS(
            BCryptGenRandom(nullptr, bytes.data(), chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return false;
    }
    bytes = bytes.subspan(chunk);
  }
  return true;
}

}  // namespace platform
