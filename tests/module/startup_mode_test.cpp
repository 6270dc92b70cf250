#include "app/module/startup_mode.h"

#include <gtest/gtest.h>

#include <string>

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
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ModeOf(c.commandLine), c.mode) << testing::PrintToString(std::wstring(c.commandLine));
  }
}

}  // namespace
