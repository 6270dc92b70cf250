// Test entry: keeps every test away from the real home folder.
#include <gtest/gtest.h>

#include "tests/app/support.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  kxtest::UsePrivateHome(kxtest::MakeTempDir("appcore"));
  return RUN_ALL_TESTS();
}
