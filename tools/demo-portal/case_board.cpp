/*
 * Keeps one case text and its number under one mutex; Set and Close change that state, then
 * notify, and a Read blocked on the condition variable checks it again.
 */
#include "tools/demo-portal/case_board.h"

#include <utility>

namespace portal {

CaseBoard::CaseBoard(std::string text) : text_(std::move(text)) {
  if (!text_.empty()) id_ = 1;
}

int CaseBoard::Set(std::string text) {
  int id = 0;
  {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
    id = ++id_;
  }
  changed_.notify_all();
  return id;
}

std::string CaseBoard::Read(int after, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (after >= 0) {
    // Any number other than `after` ends the wait; on timeout the unchanged case is returned.
    changed_.wait_for(lock, timeout, [&] { return closed_ || id_ != after; });
  }
  return "{\"id\":" + std::to_string(id_) + ",\"case\":" + (text_.empty() ? "null" : text_) + "}";
}

void CaseBoard::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

}  // namespace portal
