#include <windows.h>

#include <objbase.h>
#include <ole2.h>

#include "platform/windows/names_fence.h"

#include "platform/desktop.h"
#include "platform/headless/headless_window_system.h"
#include "platform/text.h"
#include "platform/win32/machine_info_win32.h"
#include "platform/win32/system_keys_registry.h"
#include "platform/win32/text_gdi.h"

namespace platform {
namespace {

// COM and OLE for the thread that opens the desktop, for as long as the
// desktop lives: the shell objects and the browser control need them.
// Their results are not checked; a thread that already has them keeps them.
class ComSession {
 public:
  ComSession() {
    CoInitialize(nullptr);
    OleInitialize(nullptr);
  }
  ComSession(const ComSession&) = delete;
  ComSession& operator=(const ComSession&) = delete;
  ~ComSession() {
    OleUninitialize();
    CoUninitialize();
  }
};

class WindowsDesktop final : public Desktop {
 public:
  explicit WindowsDesktop(std::unique_ptr<WindowSystem> windows)
      : windows_(std::move(windows)), text_(win32::CreateGdiText()) {
    SetWindows(windows_.get());
    SetText(text_.get());
  }
  ~WindowsDesktop() override {
    SetText(nullptr);
    SetWindows(nullptr);
  }

  WindowSystem& Windows() override { return *windows_; }
  const SystemKeys& Keys() const override { return keys_; }
  MachineInfo& Machine() override { return machine_; }

 private:
  ComSession com_;
  std::unique_ptr<WindowSystem> windows_;
  std::unique_ptr<TextRenderer> text_;
  win32::RegistrySystemKeys keys_;
  win32::Win32MachineInfo machine_;
};

}  // namespace

std::unique_ptr<Desktop> OpenDesktop(int*, char***, const DesktopOptions& options) {
  // No window system on real windows is built in yet: only the runs that
  // need no visible window (the notification modes and the desktop
  // toggle) can open a desktop, on the window system with no display.
  if (!options.headlessFallback) return nullptr;
  return std::make_unique<WindowsDesktop>(headless::CreateWindowSystem());
}

}  // namespace platform
