#include "net/thread_holder.h"

#include <system_error>

namespace net {

CThreadHolder::~CThreadHolder() {
  SetStop(true);
  if (m_hThread.joinable()) m_hThread.join();
}

void CThreadHolder::SetThreadFunction(ThreadFunction function, void* param) {
  m_pfnThread = function;
  m_pParam = param;
}

bool CThreadHolder::Start(std::shared_ptr<void> keepAlive) {
  if (m_hThread.joinable()) return false;
  {
    const std::lock_guard guard(m_endLock);
    m_bEnded = false;
  }
  try {
    // The keep-alive is dropped only after Run has stopped touching the
    // holder; if it is the last reference, the owner goes with it.
    m_hThread = std::thread([this, keep = std::move(keepAlive)]() mutable {
      Run();
      keep.reset();
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void CThreadHolder::Run() {
  if (m_pfnThread) m_pfnThread(m_pParam);
  const std::lock_guard guard(m_endLock);
  m_bEnded = true;
  m_endSignal.notify_all();
}

bool CThreadHolder::WaitFor(std::chrono::milliseconds timeout) {
  if (!m_hThread.joinable()) return true;
  {
    std::unique_lock lock(m_endLock);
    if (!m_endSignal.wait_for(lock, timeout, [this] { return m_bEnded; })) return false;
  }
  m_hThread.join();
  return true;
}

void CThreadHolder::Abandon() {
  if (m_hThread.joinable()) m_hThread.detach();
}

}  // namespace net
