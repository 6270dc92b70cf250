/*
 * Checks the rules that decide whether a client is offered an upgrade, and the wording of the
 * prompt. A table of announced version, last started version and client range goes through
 * ShouldOfferUpgrade one row at a time, while the range check and the prompt text also have tests
 * of their own. The expected answers take this client to be version 3000, so they must be worked
 * out again if that number changes.
 */
#include "upgrade/version_rule.h"

#include <gtest/gtest.h>

namespace {

struct RuleCase {
  const wchar_t* current;
  const wchar_t* last;
  const wchar_t* range;
  bool offered;
};

class UpgradeRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(UpgradeRule, DecidesAsTheTableSays) {
  const RuleCase& c = GetParam();
  // The strings go through PrintToString because the failure message is a narrow stream, which
  // does not print wide text.
  EXPECT_EQ(upgrade::ShouldOfferUpgrade(c.current, c.last, c.range), c.offered)
      << "current '" << testing::PrintToString(std::wstring(c.current)) << "' last '"
      << testing::PrintToString(std::wstring(c.last)) << "' range '"
      << testing::PrintToString(std::wstring(c.range)) << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Table, UpgradeRule,
    ::testing::Values(
        // The announced version against this client's 3000.
        RuleCase{L"3.0.0.1", L"", L"", true}, RuleCase{L"3.0.1", L"", L"", false},
        RuleCase{L"3000", L"", L"", false}, RuleCase{L"3001", L"", L"", true},
        RuleCase{L"", L"", L"", false}, RuleCase{L"abc", L"", L"", false},
        RuleCase{L"0.0.0.0", L"", L"", false},
        // Against the version whose installer was started last.
        RuleCase{L"3.0.0.1", L"3.0.0.1", L"", false}, RuleCase{L"3.0.0.2", L"3.0.0.1", L"", true},
        RuleCase{L"3.0.0.1", L"3.0.0.2", L"", false}, RuleCase{L"3.0.0.1", L"junk", L"", true},
        // The range of client versions allowed to upgrade.
        RuleCase{L"3.0.0.1", L"", L"2000-3000", true},
        RuleCase{L"3.0.0.1", L"", L"3001-4000", false}, RuleCase{L"3.0.0.1", L"", L"3000", true},
        RuleCase{L"3.0.0.1", L"", L"2999", false}, RuleCase{L"3.0.0.1", L"", L"1-2-3", false},
        RuleCase{L"3.0.0.1", L"", L"1-2-3,3000", true}, RuleCase{L"3.0.0.1", L"", L"-3000", true},
        RuleCase{L"3.0.0.1", L"", L"3000,", true}, RuleCase{L"3.0.0.1", L"", L"2999,", false},
        RuleCase{L"3.0.0.1", L"", L"1000,2000-2999,3000-3000", true},
        RuleCase{L"3.0.0.1", L"", L"abc,def", false}, RuleCase{L"3.0.0.1", L"", L"abc-xyz", false},
        // Items are not read with their dots removed: 3.0.0.0 reads as 3.
        RuleCase{L"3.0.0.1", L"", L"3.0.0.0", false},
        // A later condition is not reached when an earlier one fails.
        RuleCase{L"3000", L"", L"3000", false}, RuleCase{L"3.0.0.1", L"3.0.0.1", L"3000", false}));

TEST(VersionRange, EmptyAdmitsEveryClient) { EXPECT_TRUE(upgrade::IsVersionInRange(L"")); }

// 3000-3000 admits client 3000, so both ends belong to the range.
TEST(VersionRange, OnlyAnItemOfExactlyTwoPartsIsARange) {
  EXPECT_FALSE(upgrade::IsVersionInRange(L"2000-"));  // one part: skipped
  EXPECT_FALSE(upgrade::IsVersionInRange(L"1-2-3"));
  EXPECT_TRUE(upgrade::IsVersionInRange(L"3000-3000"));
  EXPECT_FALSE(upgrade::IsVersionInRange(L","));
}

TEST(UpgradePrompt, NamesTheVersionAsAnnounced) {
  EXPECT_EQ(upgrade::UpgradePromptText(L"3.0.0.1"), L"检测到最新版本[3.0.0.1]，确认更新！");
}

}  // namespace
