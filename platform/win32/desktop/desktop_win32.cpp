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
#include "platform/win32/ui/win32_window_system.h"
#include "platform/win32/web/web_engine_win32.h"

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
  WindowsDesktop() : text_(win32::CreateGdiText()) { SetText(text_.get()); }
  ~WindowsDesktop() override {
    SetWebStore(nullptr);
    SetWebEngine(nullptr);
    web_.reset();
    SetText(nullptr);
    SetWindows(nullptr);
  }

  // The window system is opened after COM, which the shell's objects on the
  // UI thread need, and installed as the process's own.
  bool OpenWindows(bool headlessFallback) {
    windows_ = win32::OpenWin32WindowSystem();
    onDisplay_ = windows_ != nullptr;
    if (!onDisplay_) {
      if (!headlessFallback) return false;
      windows_ = headless::CreateWindowSystem();
    }
    SetWindows(windows_.get());
    return true;
  }

  // The browser control keeps its cookies and cache in the user's WinINet
  // store, so the engine needs no data folder of its own.
  void StartWeb() {
    if (!onDisplay_) return;
    web_ = win32::Win32WebEngine::Create(&win32::NativeWindow);
    if (!web_) return;
    SetWebEngine(web_.get());
    SetWebStore(&web_->Store());
  }

  WindowSystem& Windows() override { return *windows_; }
  const SystemKeys& Keys() const override { return keys_; }
  MachineInfo& Machine() override { return machine_; }

 private:
  ComSession com_;
  std::unique_ptr<WindowSystem> windows_;
  bool onDisplay_ = false;
  std::unique_ptr<TextRenderer> text_;
  std::unique_ptr<win32::Win32WebEngine> web_;
  win32::RegistrySystemKeys keys_;
  win32::Win32MachineInfo machine_;
};

}  // namespace

std::unique_ptr<Desktop> OpenDesktop(int*, char***, const DesktopOptions& options) {
  auto desktop = std::make_unique<WindowsDesktop>();
  if (!desktop->OpenWindows(options.headlessFallback)) return nullptr;
  if (!options.webDataFolder.empty()) desktop->StartWeb();
  return desktop;
}

}  // namespace platform
