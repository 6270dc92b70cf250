// What happens when a report request ends (the reports' share of the
// module's completion handler, run on a worker thread).
#pragma once

#include <cstdint>
#include <functional>

namespace stats {

// For the install and uninstall reports, calls `closeLogin` (which posts
// WM_CLOSE_LOGIN to the login window) whatever the result: a notification
// run ends when its report is done, sent or not. The activity and union
// reports need nothing. Returns true when `tag` is a report's tag, so the
// caller knows the completion was handled.
bool OnReportFinished(std::int32_t tag, std::int32_t result,
                      const std::function<void()>& closeLogin);

}  // namespace stats
