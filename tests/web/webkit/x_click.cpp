// XTest lives apart from the other test sources: Xlib's macros (None,
// Bool) would clash with the names of the window layer and GoogleTest.
#include <gtest/gtest.h>

#include "tests/web/webkit/harness.h"

// Last: after it, Xlib's macros are defined.
#include "tests/platform/x_user.h"

namespace webtest {

void ClickScreen(int x, int y) {
  platform::XUser user;
  ASSERT_NE(user.get(), nullptr);
  user.Click(x, y);
}

}  // namespace webtest
