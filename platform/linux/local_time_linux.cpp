#include "platform/local_time.h"

namespace platform {

bool ToLocalTime(std::time_t t, std::tm& out) { return localtime_r(&t, &out) != nullptr; }

}  // namespace platform
