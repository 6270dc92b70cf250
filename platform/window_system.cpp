#include "platform/window_system.h"

#include <cstdlib>

namespace platform {
namespace {
WindowSystem* g_windows = nullptr;
}  // namespace

WindowSystem& Windows() {
  // Reaching the window layer before a backend is installed is a
  // programming error; stop at once instead of dereferencing null.
  if (g_windows == nullptr) std::abort();
  return *g_windows;
}

void SetWindows(WindowSystem* windowSystem) { g_windows = windowSystem; }

}  // namespace platform
