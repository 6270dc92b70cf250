// The request pool: a queue of owned request copies served in arrival order
// by exactly two download workers, each on its own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "app/handoff.h"
#include "net/download_request.h"
#include "net/http_downloader.h"

namespace net {

class CDownloadPool {
 public:
  // `handOff` (may be null) is read and cleared by the first GET after a page
  // was opened in the portal's browser; it must outlive the pool.
  explicit CDownloadPool(app::HandOff* handOff = nullptr, TransferLimits limits = {});
  // Stops the workers; queued requests are discarded without a callback.
  ~CDownloadPool();
  CDownloadPool(const CDownloadPool&) = delete;
  CDownloadPool& operator=(const CDownloadPool&) = delete;

  // Starts the workers unless already started; true when at least one runs.
  bool Start();
  bool IsStarted() const { return m_nStarted.load() != 0; }
  // Queues a copy of the request (post data duplicated) and wakes the
  // workers. The caller keeps its record.
  bool AddRequest(const DownloadRequest& request);
  // The oldest queued request, now owned by the caller; null when empty.
  std::unique_ptr<DownloadRequest> TakeRequest();
  // Tells every worker to stop, then waits up to kStopWait in all; a worker
  // still busy then (a callback that blocks) is let go and ends on its own.
  // Queued requests are discarded without a callback.
  void Stop();

  static constexpr int kWorkerCount = 2;
  static constexpr std::chrono::milliseconds kStopWait{5000};

 private:
  std::list<std::unique_ptr<DownloadRequest>> m_queue;
  std::mutex m_queueLock;
  std::atomic<std::int32_t> m_nStarted{0};
  const int m_nWorkers = kWorkerCount;
  // Start, Stop and AddRequest may run on different threads (the upgrade
  // queues the installer from a worker), so the list has a lock of its own.
  std::vector<std::shared_ptr<HTTPDownloader>> m_workers;
  std::mutex m_workersLock;
  TransferLimits m_limits;
  app::HandOff* m_pHandOff;
};

}  // namespace net
