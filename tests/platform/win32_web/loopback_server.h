// A small HTTP server on 127.0.0.1 for the tests: it answers every request
// with a short page and keeps what each request said.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace webtest {

struct Request {
  std::string method;
  std::string target;
  // Header lines as sent, "Name: value", without the line ends.
  std::vector<std::string> headers;
  std::string body;

  // The value of the first header of that name (any case); empty if none.
  std::string Header(const std::string& name) const;
};

class LoopbackServer {
 public:
  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  bool Started() const { return port_ != 0; }
  std::uint16_t Port() const { return port_; }
  std::wstring Url(const std::wstring& path) const;

  std::vector<Request> Requests() const;
  // Waits, pumping the calling thread's window messages meanwhile, until
  // `count` requests have arrived or `milliseconds` have passed.
  bool WaitForRequests(std::size_t count, int milliseconds) const;

 private:
  void Serve();
  void Answer(std::uintptr_t client);

  std::uintptr_t listener_ = ~std::uintptr_t{0};
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::thread thread_;
};

// Dispatches the window messages waiting for this thread; waits up to
// `milliseconds` for one when none is waiting.
void PumpMessages(int milliseconds);

// Runs the calling thread's window messages until `done` says so or
// `milliseconds` have passed; the result is `done`'s last answer.
template <typename Done>
bool PumpUntil(Done done, int milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    PumpMessages(20);
  }
  return true;
}

}  // namespace webtest
