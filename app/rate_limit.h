// At most a given number of events in any span of time of a given length:
// the limit on outside programs a page may start.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace app {

class RateLimit {
 public:
  using Clock = std::chrono::steady_clock;

  RateLimit(std::size_t count, Clock::duration span) : m_count(count), m_span(span) {}

  // True, counting the event, when fewer than `count` events were allowed
  // in the span that ends at `now`; false, counting nothing, otherwise.
  bool Allow(Clock::time_point now);

 private:
  std::size_t m_count;
  Clock::duration m_span;
  std::deque<Clock::time_point> m_allowed;
};

}  // namespace app
