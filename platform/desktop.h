// Opening the desktop platform for the launcher: the window system, the page
// engine with its cookie store, the system key lookup and the machine
// facts, each installed as the process's own while the Desktop lives.
#pragma once

#include <memory>
#include <string>

#include "platform/machine_info.h"
#include "platform/system_keys.h"
#include "platform/web_engine.h"
#include "platform/web_store.h"
#include "platform/window_system.h"

namespace platform {

class Desktop {
 public:
  virtual ~Desktop() = default;
  virtual WindowSystem& Windows() = 0;
  virtual const SystemKeys& Keys() const = 0;
  virtual MachineInfo& Machine() = 0;
};

struct DesktopOptions {
  // Start the page engine, keeping its website data in this folder; empty
  // starts no page engine (the notification and desktop-toggle runs).
  std::wstring webDataFolder;
  // Use a window system with no display when none can be opened.
  bool headlessFallback = false;
};

// Null when no display can be opened and no fallback was allowed.
std::unique_ptr<Desktop> OpenDesktop(int* argc, char*** argv, const DesktopOptions& options);

}  // namespace platform
