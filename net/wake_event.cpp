/*
 * Keeps one flag under a mutex, so several Set calls before a Wait collapse into a single wake-up.
 */
#include "net/wake_event.h"

namespace net {

void CWakeEvent::Set() {
  {
    const std::lock_guard guard(m_lock);
    m_bSignalled = true;
  }
  m_cv.notify_one();
}

bool CWakeEvent::Wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_lock);
  // The predicate catches a Set made before the wait began and ignores spurious wake-ups.
  const bool woken = m_cv.wait_for(lock, timeout, [this] { return m_bSignalled; });
  m_bSignalled = false;
  return woken;
}

}  // namespace net
