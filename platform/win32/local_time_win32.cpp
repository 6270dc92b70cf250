#include "platform/local_time.h"

#include <time.h>

namespace platform {

// The C runtime's secure variant writes only into `out`, so threads do not
// share a result buffer.
bool ToLocalTime(std::time_t t, std::tm& out) {
  const __time64_t moment = t;
  return _localtime64_s(&out, &moment) == 0;
}

}  // namespace platform
