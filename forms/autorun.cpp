/*
 * Keeps the launcher's autostart entry by passing one fixed name and switch to the platform's
 * autostart functions, so finding, testing, writing and removing all act on the same entry.
 */
#include "forms/autorun.h"

#include "platform/autostart.h"
#include "platform/process.h"

namespace forms {
namespace {

constexpr char kEntryName[] = "Quenmoor";
constexpr char kSwitch[] = "/autorun";

}  // namespace

std::string AutoRunEntryPath() { return platform::AutoStartLocation(kEntryName); }

std::string AutoRunExecLine(const std::string& program) {
  return platform::AutoStartCommand(program, {kSwitch});
}

bool IsAutoRunSet() { return platform::IsAutoStartSet(kEntryName); }

bool SetAutoRun(bool on) {
  if (!on) return platform::RemoveAutoStart(kEntryName);
  const std::string self = platform::OwnExecutablePath();
  // Without its own path there is no program to name, so an existing entry is left as it was.
  if (self.empty()) return false;
  return platform::SetAutoStart({.name = kEntryName,
                                 .title = "Quenmoor",
                                 .icon = "com.orlo.Quenmoor",
                                 .program = self,
                                 .args = {kSwitch}});
}

}  // namespace forms
