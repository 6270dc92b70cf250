/*
 * Forgets times a full span old, then admits if room is left: with 3 per 10 seconds, events at 0,
 * 1 and 2 refuse 9 and admit 10.
 */
#include "app/rate_limit.h"

namespace app {

bool RateLimit::Allow(Clock::time_point now) {
  while (!m_allowed.empty() && now - m_allowed.front() >= m_span) m_allowed.pop_front();
  if (m_allowed.size() >= m_count) return false;
  m_allowed.push_back(now);
  return true;
}

}  // namespace app
