// The portal's request log: one JSON object per line for every request any
// host receives, written and flushed as the request arrives, so a test can
// read it while the portal runs.
#pragma once

#include <httplib.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace portal {

class RequestLog {
 public:
  RequestLog() = default;
  ~RequestLog();
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  // Opens `path` for appending; false when it cannot be opened.
  bool Open(const std::string& path);
  // Appends one line for a request that reached the host named `host`.
  void Append(const std::string& host, int port, const httplib::Request& req);

 private:
  std::mutex mutex_;
  std::FILE* file_ = nullptr;
};

// JSON string literal (with its quotes) for arbitrary bytes: valid UTF-8
// passes through, control characters and invalid bytes become \u00XX.
std::string JsonString(const std::string& bytes);

}  // namespace portal
