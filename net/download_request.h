// One asynchronous HTTP request as the pool queues it, the events its
// callback receives and the result codes of one transfer attempt.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace net {

// Result of one transfer attempt.
inline constexpr std::int32_t DL_OK = 0;
inline constexpr std::int32_t DL_CANCELLED = -1;        // the worker was told to stop
inline constexpr std::int32_t DL_ERR_CONNECT = -2;      // bad address, or no connection
inline constexpr std::int32_t DL_ERR_REQUEST = -3;      // the request could not be built or sent
inline constexpr std::int32_t DL_ERR_RESPONSE = -4;     // no status, status >= 400, no length
inline constexpr std::int32_t DL_ERR_CREATE_FILE = -5;  // the local file could not be created
inline constexpr std::int32_t DL_ERR_READ = -6;         // the body broke off or overran its length
inline constexpr std::int32_t DL_ERR_WRITE = -7;        // the local file could not be written

// Callback events.
inline constexpr std::int32_t DL_EVENT_STARTED = 1;   // result 0, argument 0
inline constexpr std::int32_t DL_EVENT_PROGRESS = 2;  // result 0, argument percentage 0..100
inline constexpr std::int32_t DL_EVENT_FINISHED = 3;  // result code, argument the request

// Bounds of each kind of request: the longest body that is saved, and how
// long the whole request may hold a worker. Reports and the version file
// are small; only the installer is large and may take long.
inline constexpr std::int64_t kReportMaxBytes = 16 * 1024;
inline constexpr std::int64_t kVersionFileMaxBytes = 64 * 1024;
inline constexpr std::int64_t kInstallerMaxBytes = std::int64_t{1} << 30;
inline constexpr std::chrono::milliseconds kShortTimeLimit{30 * 1000};
inline constexpr std::chrono::milliseconds kInstallerTimeLimit{30 * 60 * 1000};

// Called on a worker thread. For DL_EVENT_FINISHED the argument is the
// request (see RequestFromArgument); it is freed right after the call.
using DownloadCallback = void (*)(void* context, std::int32_t tag, std::int32_t event,
                                  std::int32_t result, std::intptr_t argument);

struct DownloadRequest {
  // Absolute http or https address.
  std::wstring strUrl;
  // Local file; a folder when bNameFromUrl or bUniqueName is set; empty means
  // the body is not saved.
  std::wstring strFile;
  // Body of a form POST; null selects GET.
  std::unique_ptr<std::uint8_t[]> pPostData;
  std::uint32_t nPostLen = 0;
  // Further attempts after a failed one.
  std::int32_t nRetry = 0;
  DownloadCallback pfnCallback = nullptr;
  void* pContext = nullptr;
  std::int32_t nTag = 0;
  // Append the address's last segment to the folder in strFile.
  bool bNameFromUrl = false;
  // Append a new GUID text, "_" and the address's last segment.
  bool bUniqueName = false;
  // Delete the local file when the request ends without success.
  bool bDeleteOnFail = true;
  // A response announcing a longer body is refused before the file is
  // created. The defaults are the smallest kind's, so a request that names
  // no bounds cannot fill a disk or hold a worker for long.
  std::int64_t maxBytes = kReportMaxBytes;
  // Every attempt and the pauses between them end this long after a worker
  // takes the request.
  std::chrono::milliseconds timeLimit = kShortTimeLimit;

  // Makes the request a POST of these bytes.
  void SetPostData(std::string_view body);
};

// The request passed with DL_EVENT_FINISHED.
inline const DownloadRequest* RequestFromArgument(std::intptr_t argument) {
  return reinterpret_cast<const DownloadRequest*>(argument);
}

}  // namespace net
