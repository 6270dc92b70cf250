// An auto-reset event: Set wakes one wait (or the next one, if nobody waits
// yet), and each wait consumes the signal.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace net {

class CWakeEvent {
 public:
  void Set();
  // True when woken by Set, false when the time ran out.
  bool Wait(std::chrono::milliseconds timeout);

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
  bool m_bSignalled = false;
};

}  // namespace net
