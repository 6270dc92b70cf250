/*
 * Tests the parser for processor lists and the reading of CPUID leaf 1 on the first processor. The
 * reading depends on the calling thread's affinity, so the tests compare that before and after,
 * and restrict it in a separate thread. Temporary trees replace the real sysfs where the online
 * list itself is under test.
 */
#include "platform/linux/cpuid.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <thread>

#include "tests/support/temp_dir.h"

namespace {

using platform::linux_fs::ParseCpuList;

TEST(CpuList, ParsesRangesAndSingles) {
  EXPECT_EQ(ParseCpuList("0-3,8,10-11\n"), (std::set<int>{0, 1, 2, 3, 8, 10, 11}));
  EXPECT_EQ(ParseCpuList("0"), (std::set<int>{0}));
  EXPECT_FALSE(ParseCpuList(""));
  // A reversed range, a stray letter, an empty item or a huge number rejects the whole list
  // instead of giving a partial set.
  EXPECT_FALSE(ParseCpuList("3-1"));
  EXPECT_FALSE(ParseCpuList("a"));
  EXPECT_FALSE(ParseCpuList("0,,1"));
  EXPECT_FALSE(ParseCpuList("0-99999"));
}

cpu_set_t CurrentSet() {
  cpu_set_t set;
  CPU_ZERO(&set);
  pthread_getaffinity_np(pthread_self(), sizeof set, &set);
  return set;
}

TEST(CpuId, ReadsLeafOneOnTheFirstProcessorAndRestoresTheThread) {
#if !defined(__x86_64__) && !defined(__i386__)
  GTEST_SKIP() << "no identification instruction on this processor";
#endif
  const cpu_set_t before = CurrentSet();
  const auto registers = platform::linux_fs::ReadCpuIdLeaf1OnFirstProcessor("/sys");
  const cpu_set_t after = CurrentSet();
  EXPECT_TRUE(CPU_EQUAL(&before, &after));
  // A reading is expected only if this thread may use processor 0 and as many processors as are
  // online. In a container limited to 4 of 8, the function must return nothing.
  if (!CPU_ISSET(0, &before) || CPU_COUNT(&before) < sysconf(_SC_NPROCESSORS_ONLN)) {
    EXPECT_FALSE(registers);
    return;
  }
  ASSERT_TRUE(registers);
  EXPECT_NE(registers->eax, 0u);
  // The same reading every time: the processor number in EBX stays that of
  // the first processor.
  for (int i = 0; i < 5; ++i) {
    const auto again = platform::linux_fs::ReadCpuIdLeaf1OnFirstProcessor("/sys");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->ebx, registers->ebx);
    EXPECT_EQ(again->eax, registers->eax);
  }
}

TEST(CpuId, GivesUpWhenTheThreadMayNotUseEveryProcessor) {
  kxtest::TempDir tree{"stats"};
  tree.File("devices/system/cpu/online", "0-1\n");
  // Starts out filled, so the final check passes only if the call really returned an empty result.
  std::optional<platform::CpuIdRegisters> result{platform::CpuIdRegisters{}};
  bool restricted = false;
  // A thread of its own, so this test's restriction stays with it.
  std::thread worker([&] {
    cpu_set_t only;
    CPU_ZERO(&only);
    // The tree lists processors 0 and 1 as online, but the thread may use just 1.
    CPU_SET(1, &only);
    restricted = pthread_setaffinity_np(pthread_self(), sizeof only, &only) == 0;
    if (restricted) result = platform::linux_fs::ReadCpuIdLeaf1OnFirstProcessor(tree.Path());
  });
  worker.join();
  // Where processor 1 does not exist or is not allowed, the restriction fails and the case cannot
  // be set up.
  if (!restricted) GTEST_SKIP() << "processor 1 is not available here";
  EXPECT_FALSE(result);
}

TEST(CpuId, NoOnlineListGivesNothing) {
  kxtest::TempDir tree{"stats"};
  // The tree is empty, so the online list cannot be read, whatever the real machine has.
  EXPECT_FALSE(platform::linux_fs::ReadCpuIdLeaf1OnFirstProcessor(tree.Path()));
}

}  // namespace
