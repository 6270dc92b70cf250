/*
 * Checks the two decisions taken from the launcher's command line. ModeOf gets the whole line as
 * one wide string and finds its switches anywhere in it, while IsVerifyingStart gets the split
 * arguments and compares one of them as a whole. Each test is a table run in a loop that prints
 * the input of a failing row.
 */
#include "app/module/startup_mode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(StartupMode, TheFirstSwitchInTheFixedOrderDecides) {
  const struct {
    const wchar_t* commandLine;
    StartupMode mode;
  } cases[] = {
      {L"/usr/bin/launcher", StartupMode::Normal},
      {L"/usr/bin/launcher /autorun", StartupMode::Normal},
      {L"/usr/bin/launcher /ShowDeskTop", StartupMode::ShowDesktop},
      {L"/usr/bin/launcher /ShowDeskTop /setupsucc", StartupMode::InstallNotification},
      {L"/usr/bin/launcher /uninstallsucc /ShowDeskTop", StartupMode::UninstallNotification},
      {L"/usr/bin/launcher /uninstallsucc /setupsucc", StartupMode::InstallNotification},
      // Substring tests: a longer word still holds the switch.
      {L"/usr/bin/launcher /setupsuccess", StartupMode::InstallNotification},
      {L"/usr/bin/launcher/ShowDeskTopX", StartupMode::ShowDesktop},
      // Letter case counts.
      {L"/usr/bin/launcher /SETUPSUCC /showdesktop /UninstallSucc", StartupMode::Normal},
      // The verifying switch holds none of the others.
      {L"/usr/bin/launcher /VerifyInstaller /home/p/Upgrade/ZentoFerrelUpgrade.exe 3001",
       StartupMode::Normal},
  };
  for (const auto& c : cases) {
    // Wrapped in a std::wstring so that the failure message shows the text without a pointer
    // value.
    EXPECT_EQ(ModeOf(c.commandLine), c.mode) << testing::PrintToString(std::wstring(c.commandLine));
  }
}

// The switch counts at index 1 alone, spelled exactly. The empty list and the lone program name
// must give false, so the length has to be checked before that element is read.
TEST(StartupMode, OnlyTheVerifyingSwitchRightAfterTheProgramAsksForTheVerifyingMode) {
  const struct {
    std::vector<std::string> args;
    bool verifying;
  } cases[] = {
      {{"/usr/bin/launcher", "/VerifyInstaller", "/home/p/x.exe", "3001"}, true},
      // Decided before the other modes: a path holding their switches
      // changes nothing.
      {{"/usr/bin/launcher", "/VerifyInstaller", "/home/p/ShowDeskTop/setupsucc/x.exe", "3001"},
       true},
      // The verifying mode itself refuses a wrong number of arguments.
      {{"/usr/bin/launcher", "/VerifyInstaller"}, true},
      {{"/usr/bin/launcher"}, false},
      {{}, false},
      {{"/usr/bin/launcher", "/autorun", "/VerifyInstaller", "/home/p/x.exe", "3001"}, false},
      {{"/usr/bin/launcher", "/setupsucc", "/VerifyInstaller"}, false},
      {{"/usr/bin/launcher", "/verifyinstaller", "/home/p/x.exe", "3001"}, false},
      {{"/usr/bin/launcher", "/VerifyInstallerX", "/home/p/x.exe", "3001"}, false},
      {{"/VerifyInstaller", "/home/p/x.exe", "3001"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsVerifyingStart(c.args), c.verifying) << testing::PrintToString(c.args);
  }
}

}  // namespace
