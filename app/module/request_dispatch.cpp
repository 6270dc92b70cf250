/*
 * Links request tags to outcomes in both directions. ReportTag picks the number a report's request
 * carries, and DispatchRequestEvent switches on that number when events come back. Neither keeps
 * state between calls.
 */
#include "app/module/request_dispatch.h"

#include "app/custom_messages.h"
#include "net/download_request.h"
#include "platform/window_system.h"

std::int32_t ReportTag(stats::Report report) {
  switch (report) {
    case stats::Report::Install:
      return REQ_INSTALL_REPORT;
    case stats::Report::Activity:
      return REQ_ACTIVITY_REPORT;
    case stats::Report::Uninstall:
      return REQ_UNINSTALL_REPORT;
    case stats::Report::UnionPlatform:
      return REQ_UNION_PLATFORM;
    case stats::Report::UnionOther:
      return REQ_UNION_OTHER;
  }
  // A value that names no report gets a tag nothing answers.
  return -1;
}

void DispatchRequestEvent(upgrade::UpgradeHost& upgrade, platform::WindowHandle login,
                          std::int32_t tag, std::int32_t event, std::int32_t result,
                          std::intptr_t argument) {
  if (event == net::DL_EVENT_PROGRESS) {
    if (tag == REQ_INSTALLER) upgrade::OnInstallerProgress(upgrade, argument);
    return;
  }
  // The argument is a number for a progress event and a request for a finished one, so other
  // events must leave before the conversion below.
  if (event != net::DL_EVENT_FINISHED) return;
  const net::DownloadRequest* const request = net::RequestFromArgument(argument);
  switch (tag) {
    case REQ_VERSION_CHECK:
      upgrade::OnVersionFileFinished(upgrade, result, request);
      return;
    case REQ_INSTALLER:
      upgrade::OnInstallerFinished(upgrade, result, request);
      return;
    case REQ_INSTALL_REPORT:
    case REQ_UNINSTALL_REPORT:
      // Posted rather than called, because this runs on a pool worker and the window's own thread
      // has to do the closing.
      platform::Windows().PostMessage(login, WM_CLOSE_LOGIN, 0, 0);
      return;
    default:
      return;
  }
}
