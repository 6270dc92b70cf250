#include "app/rate_limit.h"

#include <gtest/gtest.h>

namespace app {
namespace {

using namespace std::chrono_literals;

TEST(RateLimitTest, AllowsTheCountInAnySpanAndNoMore) {
  RateLimit limit(3, 10s);
  const RateLimit::Clock::time_point t0{};
  EXPECT_TRUE(limit.Allow(t0));
  EXPECT_TRUE(limit.Allow(t0 + 1s));
  EXPECT_TRUE(limit.Allow(t0 + 2s));
  // A refused event is not counted: the span still ends with the first one.
  EXPECT_FALSE(limit.Allow(t0 + 3s));
  EXPECT_FALSE(limit.Allow(t0 + 9999ms));
  EXPECT_TRUE(limit.Allow(t0 + 10s));
  EXPECT_FALSE(limit.Allow(t0 + 10s));
  EXPECT_TRUE(limit.Allow(t0 + 11s));
  EXPECT_TRUE(limit.Allow(t0 + 12s));
  EXPECT_FALSE(limit.Allow(t0 + 13s));
  // After a quiet span the whole count is there again.
  EXPECT_TRUE(limit.Allow(t0 + 60s));
  EXPECT_TRUE(limit.Allow(t0 + 60s));
  EXPECT_TRUE(limit.Allow(t0 + 60s));
  EXPECT_FALSE(limit.Allow(t0 + 60s));
}

}  // namespace
}  // namespace app
