// One thread with a stop flag. The flag is set after construction; the owner
// clears it just before it starts the thread, and sets it to ask the thread
// to end. The thread function polls it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace net {

class CThreadHolder {
 public:
  using ThreadFunction = void (*)(void* param);

  CThreadHolder() = default;
  // Sets the stop flag and waits for a thread still attached, without limit.
  virtual ~CThreadHolder();
  CThreadHolder(const CThreadHolder&) = delete;
  CThreadHolder& operator=(const CThreadHolder&) = delete;

  void SetThreadFunction(ThreadFunction function, void* param);
  // Starts the thread, which runs the thread function with its parameter.
  // `keepAlive` is held by the thread until the function returns, so a thread
  // that is let go (Abandon) never outlives what it works on. False when no
  // thread could be started or one is already attached.
  bool Start(std::shared_ptr<void> keepAlive = nullptr);
  // Waits up to `timeout` for the thread to end; true (and the thread is
  // joined) when it has ended or there is none.
  bool WaitFor(std::chrono::milliseconds timeout);
  // Lets a thread that did not end in time run on by itself; it releases its
  // keep-alive when it finally returns.
  void Abandon();
  bool HasThread() const { return m_hThread.joinable(); }

  void SetStop(bool stop) { m_nStop.store(stop ? 1 : 0); }
  bool IsStopSet() const { return m_nStop.load() != 0; }

 private:
  void Run();

  std::thread m_hThread;
  std::atomic<std::int32_t> m_nStop{1};
  ThreadFunction m_pfnThread = nullptr;
  void* m_pParam = nullptr;
  std::mutex m_endLock;
  std::condition_variable m_endSignal;
  bool m_bEnded = false;
};

}  // namespace net
