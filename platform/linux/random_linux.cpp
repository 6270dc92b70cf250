/*
 * Fills a buffer from the kernel's random source, asking again for the remainder when a call is
 * short or interrupted.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

namespace platform {

bool FillRandom(std::span<std::uint8_t> bytes) {
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace platform
