/*
 * Hands copied requests from callers to the download workers through one locked queue. AddRequest
 * appends and wakes the workers, whose loops pull with TakeRequest; Stop ends them and empties the
 * queue. Queue and worker list have separate locks, and no method here holds both at once.
 */
#include "net/download_pool.h"

#include <chrono>
#include <new>

namespace net {

CDownloadPool::CDownloadPool(app::HandOff* handOff, TransferLimits limits)
    : m_limits(std::move(limits)), m_pHandOff(handOff) {}

CDownloadPool::~CDownloadPool() { Stop(); }

bool CDownloadPool::Start() {
  // Held for the whole start, so two concurrent calls cannot both create workers.
  const std::lock_guard guard(m_workersLock);
  if (IsStarted()) return true;
  for (int i = 0; i < m_nWorkers; ++i) {
    std::shared_ptr<HTTPDownloader> worker;
    try {
      worker = std::make_shared<HTTPDownloader>(this, m_limits, m_pHandOff);
    } catch (const std::bad_alloc&) {
      // A worker that cannot be allocated is skipped; Start returns false only when none runs.
      continue;
    }
    worker->Thread().SetStop(false);
    // The thread keeps its worker alive, so a worker let go by Stop ends
    // safely whenever its thread does.
    if (worker->Thread().Start(worker)) {
      m_workers.push_back(std::move(worker));
    } else {
      worker->Thread().SetStop(true);
      worker->WakeEvent().Set();
    }
  }
  m_nStarted.store(m_workers.empty() ? 0 : 1);
  return IsStarted();
}

bool CDownloadPool::AddRequest(const DownloadRequest& request) {
  std::unique_ptr<DownloadRequest> copy;
  try {
    copy = std::make_unique<DownloadRequest>();
    // Copied field by field because the unique_ptr member makes the struct uncopyable; a field
    // added later and left out here would reach the worker with its default.
    copy->strUrl = request.strUrl;
    copy->strFile = request.strFile;
    copy->nRetry = request.nRetry;
    copy->pfnCallback = request.pfnCallback;
    copy->pContext = request.pContext;
    copy->nTag = request.nTag;
    copy->bNameFromUrl = request.bNameFromUrl;
    copy->bDeleteOnFail = request.bDeleteOnFail;
    copy->bUniqueName = request.bUniqueName;
    copy->maxBytes = request.maxBytes;
    copy->timeLimit = request.timeLimit;
    if (request.pPostData && request.nPostLen > 0) {
      copy->SetPostData(std::string_view(reinterpret_cast<const char*>(request.pPostData.get()),
                                         request.nPostLen));
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  {
    const std::lock_guard guard(m_queueLock);
    m_queue.push_back(std::move(copy));
  }
  // Both workers are woken; the one that loses the race finds the queue
  // empty and waits again.
  const std::lock_guard guard(m_workersLock);
  for (const auto& worker : m_workers) worker->WakeEvent().Set();
  return true;
}

std::unique_ptr<DownloadRequest> CDownloadPool::TakeRequest() {
  const std::lock_guard guard(m_queueLock);
  if (m_queue.empty()) return nullptr;
  std::unique_ptr<DownloadRequest> request = std::move(m_queue.front());
  m_queue.pop_front();
  return request;
}

void CDownloadPool::Stop() {
  std::vector<std::shared_ptr<HTTPDownloader>> workers;
  {
    const std::lock_guard guard(m_workersLock);
    // Taking the list out lets the waits below run without the lock, so a callback that calls
    // AddRequest meanwhile is not blocked.
    workers.swap(m_workers);
    m_nStarted.store(0);
  }
  // Every worker is told first, so they wind down together and the whole
  // stop takes at most one wait.
  for (const auto& worker : workers) {
    worker->Thread().SetStop(true);
    worker->WakeEvent().Set();
  }
  const auto deadline = std::chrono::steady_clock::now() + kStopWait;
  for (const auto& worker : workers) {
    // All waits share one deadline: if the first worker takes 3000 ms of the 5000, the second gets
    // about 2000.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (!worker->Thread().WaitFor(std::max(left, std::chrono::milliseconds(0)))) {
      worker->Thread().Abandon();
    }
  }
  workers.clear();
  // Cleared after the waits, so requests queued while the workers wound down go too.
  const std::lock_guard guard(m_queueLock);
  m_queue.clear();
}

}  // namespace net
