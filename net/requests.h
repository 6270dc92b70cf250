// The application module's request operations, with the module's state
// passed in: which pool, which addresses and folders, which tag each request
// carries, and which callback and context it reports to.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "net/download_pool.h"
#include "net/download_request.h"

namespace net {

// Where a request operation queues, and whom the request reports to.
struct RequestTarget {
  CDownloadPool* pool = nullptr;  // null: the operations do nothing
  DownloadCallback callback = nullptr;
  void* context = nullptr;
};

// Gives a folder or file path; called only when a request is really queued
// (the upgrade folder's getter creates the folder).
using PathSource = std::function<std::wstring()>;

// Queues the version file into the upgrade folder under the address's last
// segment, once per process: `requested` is the module's flag, set after
// queueing and left unset when there is no pool. Bounded as a version file.
void RequestVersionFile(const RequestTarget& target, bool& requested, std::int32_t tag,
                        const std::wstring& versionCheckUrl, const PathSource& upgradeFolder);

// Queues the installer download to the installer path, used unchanged, with
// the installer's large bounds.
void RequestInstaller(const RequestTarget& target, std::int32_t tag,
                      const std::wstring& versionDownloadUrl, const PathSource& installerPath);

// Queues a download into the temporary folder (which ends with a separator)
// under `fileName`, or under the address's last segment when it is empty.
// These downloads carry the reports and are bounded as reports.
void RequestToTempFile(const RequestTarget& target, const std::wstring& url, std::int32_t tag,
                       const std::wstring& fileName, const PathSource& tempFolder);

}  // namespace net
