// The case the hostile pages act out: a JSON text that a test sets while the
// portal runs, numbered so that a page can wait for the next one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace portal {

class CaseBoard {
 public:
  explicit CaseBoard(std::string text = std::string());

  // Puts up a new case and returns its number; every waiting reader wakes.
  int Set(std::string text);

  // The answer for a page: {"id":N,"case":TEXT}, with null for no case. With
  // `after` at least 0 it waits, up to `timeout`, while the number is `after`.
  std::string Read(int after, std::chrono::milliseconds timeout);

  // Wakes every waiting reader for good, so the portal can stop.
  void Close();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int id_ = 0;
  std::string text_;
  bool closed_ = false;
};

}  // namespace portal
