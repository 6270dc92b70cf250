/*
 * Turns each download operation into a filled-in DownloadRequest and queues it on the target's
 * pool. An operation first passes Ready, which starts the pool on demand, then takes the shared
 * fields from NewRequest and adds its own file, size limit and time limit. AddRequest comes last,
 * once the request is complete.
 */
#include "net/requests.h"

namespace net {
namespace {

DownloadRequest NewRequest(const RequestTarget& target, const std::wstring& url, std::int32_t tag) {
  DownloadRequest request;
  request.strUrl = url;
  request.nTag = tag;
  request.pfnCallback = target.callback;
  request.pContext = target.context;
  return request;
}

// True when the target has a pool, started now if it was not yet.
bool Ready(const RequestTarget& target) {
  if (!target.pool) return false;
  if (!target.pool->IsStarted()) target.pool->Start();
  return true;
}

}  // namespace

void RequestVersionFile(const RequestTarget& target, bool& requested, std::int32_t tag,
                        const std::wstring& versionCheckUrl, const PathSource& upgradeFolder) {
  // The flag is tested first, so a repeated call neither starts the pool nor asks for the folder.
  if (requested || !Ready(target)) return;
  DownloadRequest request = NewRequest(target, versionCheckUrl, tag);
  // Calling an empty std::function throws, so an unset source gives an empty path instead.
  request.strFile = upgradeFolder ? upgradeFolder() : std::wstring();
  request.bNameFromUrl = true;
  request.maxBytes = kVersionFileMaxBytes;
  request.timeLimit = kShortTimeLimit;
  target.pool->AddRequest(request);
  requested = true;
}

void RequestInstaller(const RequestTarget& target, std::int32_t tag,
                      const std::wstring& versionDownloadUrl, const PathSource& installerPath) {
  if (!Ready(target)) return;
  DownloadRequest request = NewRequest(target, versionDownloadUrl, tag);
  request.strFile = installerPath ? installerPath() : std::wstring();
  request.maxBytes = kInstallerMaxBytes;
  request.timeLimit = kInstallerTimeLimit;
  target.pool->AddRequest(request);
}

void RequestToTempFile(const RequestTarget& target, const std::wstring& url, std::int32_t tag,
                       const std::wstring& fileName, const PathSource& tempFolder) {
  if (!Ready(target)) return;
  DownloadRequest request = NewRequest(target, url, tag);
  // Joined without adding a separator: "/tmp/x/" and "a.txt" give "/tmp/x/a.txt". With an empty
  // fileName this is the folder alone, and bNameFromUrl below asks for the name from the address.
  request.strFile = (tempFolder ? tempFolder() : std::wstring()) + fileName;
  request.bNameFromUrl = fileName.empty();
  // Only reports go to the temporary folder, and their answers are tiny.
  request.maxBytes = kReportMaxBytes;
  request.timeLimit = kShortTimeLimit;
  target.pool->AddRequest(request);
}

}  // namespace net
