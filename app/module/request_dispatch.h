// The launcher's request tags and the one dispatcher of its requests'
// events: each request the module queues carries a tag, and its events come
// back here, on the pool worker that runs it, to the side that asked for it.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "stats/statistics.h"
#include "upgrade/upgrade_flow.h"

// The number each request carries. No request with tag 2 or 6 is queued.
inline constexpr std::int32_t REQ_VERSION_CHECK = 0;
inline constexpr std::int32_t REQ_INSTALLER = 1;
inline constexpr std::int32_t REQ_INSTALL_REPORT = 3;
inline constexpr std::int32_t REQ_UNINSTALL_REPORT = 4;
inline constexpr std::int32_t REQ_ACTIVITY_REPORT = 5;
inline constexpr std::int32_t REQ_UNION_PLATFORM = 7;
inline constexpr std::int32_t REQ_UNION_OTHER = 8;

// The tag a report's request carries.
std::int32_t ReportTag(stats::Report report);

// One event of a request, as the pool passes it: the version file's end and
// the installer's progress and end go to the upgrade; the end of the install
// or uninstall report posts WM_CLOSE_LOGIN to `login` whatever its result,
// since a notification run ends when its report is done, sent or not. The
// other reports' ends, every start and any other tag change nothing.
void DispatchRequestEvent(upgrade::UpgradeHost& upgrade, platform::WindowHandle login,
                          std::int32_t tag, std::int32_t event, std::int32_t result,
                          std::intptr_t argument);
