// The local broken-down time of a moment, by the system's time zone rules.
#pragma once

#include <ctime>

namespace platform {

// Converts `t` (seconds since 1970) into `out`; false when it cannot be
// converted. Safe to call from several threads at once.
bool ToLocalTime(std::time_t t, std::tm& out);

}  // namespace platform
