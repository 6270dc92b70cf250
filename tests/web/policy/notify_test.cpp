/*
 * Checks how CWebNotify passes web events to the handlers added to it. Each Window appends its id
 * and the arguments it got to a log shared by the test, and the whole log is compared with a list,
 * so order, repeats and extra calls all count. The last test uses the handler classes directly,
 * without a CWebNotify.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/web_notify.h"

namespace {

struct Call {
  int who;
  unsigned code;
  unsigned wparam;
  std::intptr_t lparam;
  friend bool operator==(const Call&, const Call&) = default;
};

struct Window {
  int id = 0;
  std::vector<Call>* log = nullptr;
  CWebNotify* notify = nullptr;
  bool addAnotherOnFirstCall = false;
  Window* another = nullptr;

  void OnWebNotify(unsigned code, unsigned wparam, std::intptr_t lparam) {
    log->push_back({id, code, wparam, lparam});
    if (addAnotherOnFirstCall) {
      // Cleared before the handler is added, so only one call adds `another`. With `first`
      // registered twice, the second call finds the flag false and the log ends as 1, 1, 3.
      addAnotherOnFirstCall = false;
      notify->AddHandler(another, &Window::OnWebNotify);
    }
  }
};

TEST(WebNotifyTest, EveryHandlerGetsEveryEventInRegistrationOrder) {
  std::vector<Call> log;
  Window first{1, &log};
  Window second{2, &log};
  CWebNotify notify;
  notify.Notify(WN_BEFORE_NAVIGATE, 0, 5);  // No handlers yet: nothing happens.
  notify.AddHandler(&first, &Window::OnWebNotify);
  notify.AddHandler(&second, &Window::OnWebNotify);

  // `who` is 0 here because the loop below fills in 1 and 2: four events give eight log entries.
  // The values include a negative lparam and one above 32 bits, so an argument cut short on the
  // way would show.
  const std::vector<Call> sent = {{0, WN_DOCUMENT_COMPLETE, 0, 11},
                                  {0, WN_GET_EXTERNAL, 0xFFFFFFFFu, -1},
                                  {0, 4, 0, 0},
                                  {0, WN_NAVIGATE_BLOCKED, 7, 1L << 40}};
  std::vector<Call> expected;
  for (const Call& c : sent) {
    notify.Notify(c.code, c.wparam, c.lparam);
    expected.push_back({1, c.code, c.wparam, c.lparam});
    expected.push_back({2, c.code, c.wparam, c.lparam});
  }
  EXPECT_EQ(log, expected);
}

TEST(WebNotifyTest, SamePairTwiceAndAHandlerAddedDuringTheWalkAreCalled) {
  std::vector<Call> log;
  CWebNotify notify;
  Window late{3, &log};
  Window first{1, &log, &notify, true, &late};
  notify.AddHandler(&first, &Window::OnWebNotify);
  notify.AddHandler(&first, &Window::OnWebNotify);

  notify.Notify(WN_TITLE_CHANGE, 0, 9);
  // The walk re-reads the end, so the handler added by the first call is
  // reached in the same walk.
  const std::vector<Call> expected = {
      {1, WN_TITLE_CHANGE, 0, 9}, {1, WN_TITLE_CHANGE, 0, 9}, {3, WN_TITLE_CHANGE, 0, 9}};
  EXPECT_EQ(log, expected);
}

TEST(WebNotifyTest, BaseHandlerIgnoresEvents) {
  CEventHandler<Window, void (Window::*)(unsigned, unsigned, std::intptr_t), ICWebNotifyEventHandler> base;
  base.OnEvent(WN_DOCUMENT_COMPLETE, 0, 0);  // Must simply return.
  std::vector<Call> log;
  Window window{1, &log};
  CCWebNotifyEventHandler<Window> handler(&window, &Window::OnWebNotify);
  ICWebNotifyEventHandler& face = handler;
  // Called through the interface type, yet the log shows it reaching the window's method.
  face.OnEvent(WN_NAVIGATE_ERROR, 3, 4);
  EXPECT_EQ(log, (std::vector<Call>{{1, WN_NAVIGATE_ERROR, 3, 4}}));
}

}  // namespace
