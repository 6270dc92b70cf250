// Which of its modes a launcher process runs, read from its command line.
#pragma once

#include <string>
#include <vector>

enum class StartupMode { InstallNotification, UninstallNotification, ShowDesktop, Normal };

// The whole command line, program path included, is searched for the
// switches by exact, case-sensitive substring search in this order; the
// first one present decides.
StartupMode ModeOf(const std::wstring& commandLine);

// True when the arguments (program name first) ask for the verifying mode:
// the first argument after the program is exactly the verifying switch.
// This is decided before the other modes and from the arguments, not the
// joined command line, so an installer path that happens to hold another
// mode's switch changes nothing, and that switch elsewhere on a command
// line is no verifying start.
bool IsVerifyingStart(const std::vector<std::string>& args);
