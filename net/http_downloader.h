// One download worker: a thread that takes requests from its pool and runs
// each as one or more HTTP transfers (libcurl) into a local file.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "app/handoff.h"
#include "net/download_request.h"
#include "net/thread_holder.h"
#include "net/wake_event.h"

namespace net {

class CDownloadPool;

// Bounds on how long a transfer may wait for a silent server, and the
// certificate authorities an https peer is checked against.
struct TransferLimits {
  // Name lookup, TCP connect and TLS handshake together.
  std::chrono::milliseconds connectTimeout{30000};
  // The transfer is abandoned when fewer than lowSpeedBytes arrive per
  // second for lowSpeedTime.
  std::chrono::seconds lowSpeedTime{30};
  long lowSpeedBytes = 1;
  // A PEM bundle of trusted authorities; empty uses the system's.
  std::string caFile;
};

class HTTPDownloader {
 public:
  // Bytes read and written per step of the body.
  static constexpr std::size_t kReadBlock = 10240;

  // `handOff` may be null: then no transfer carries the referrer of a page
  // opened in the portal's browser. `pool` may be null for a worker that
  // only runs Download.
  HTTPDownloader(CDownloadPool* pool, TransferLimits limits, app::HandOff* handOff);
  HTTPDownloader(const HTTPDownloader&) = delete;
  HTTPDownloader& operator=(const HTTPDownloader&) = delete;

  using Clock = std::chrono::steady_clock;

  // One attempt of the request, abandoned at `deadline`; may set strFile to
  // the named file. Calls the request's callback with DL_EVENT_PROGRESS
  // after each block of the body.
  std::int32_t Download(DownloadRequest& request, Clock::time_point deadline);
  // One attempt with the request's whole time limit.
  std::int32_t Download(DownloadRequest& request);
  // The body of the worker thread: take, attempt, report, until stopped.
  void WorkLoop();

  CThreadHolder& Thread() { return m_thread; }
  CWakeEvent& WakeEvent() { return m_wake; }
  bool IsStopSet() const { return m_thread.IsStopSet(); }

 private:
  CThreadHolder m_thread;
  CDownloadPool* m_pPool;
  CWakeEvent m_wake;
  TransferLimits m_limits;
  app::HandOff* m_pHandOff;
};

}  // namespace net
