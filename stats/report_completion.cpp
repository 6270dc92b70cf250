/*
 * Sorts finished requests by tag: a report's tag returns true, after running the close callback
 * for install and uninstall, and other tags return false for the caller to handle.
 */
#include "stats/report_completion.h"

#include "net/download_request.h"

namespace stats {

bool OnReportFinished(std::int32_t tag, std::int32_t /*result*/,
                      const std::function<void()>& closeLogin) {
  switch (tag) {
    case net::REQ_INSTALL_REPORT:
    case net::REQ_UNINSTALL_REPORT:
      if (closeLogin) closeLogin();
      return true;
    case net::REQ_ACTIVITY_REPORT:
    case net::REQ_UNION_PLATFORM:
    case net::REQ_UNION_OTHER:
      return true;
    default:
      return false;
  }
}

}  // namespace stats
