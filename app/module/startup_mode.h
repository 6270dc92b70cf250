// Which of its four modes a launcher process runs, read from its command line.
#pragma once

#include <string>

enum class StartupMode { InstallNotification, UninstallNotification, ShowDesktop, Normal };

// The whole command line, program path included, is searched for the
// switches by exact, case-sensitive substring search in this order; the
// first one present decides.
StartupMode ModeOf(const std::wstring& commandLine);
