/*
 * Assembles the Linux desktop: OpenDesktop settles the bus addresses, picks the GTK or the
 * headless window system, and hands it to a LinuxDesktop. That object owns the parts and registers
 * plain pointers to them for the whole process, so it has to withdraw each pointer before the part
 * behind it is destroyed.
 */
#include "platform/desktop.h"

#include "platform/text.h"

#include "platform/gtk/bus_environment.h"
#include "platform/gtk/gtk_window_system.h"
#include "platform/gtk/text_pango.h"
#include "platform/gtk/web_engine_gtk.h"
#include "platform/gtk/utf8.h"
#include "platform/headless/headless_window_system.h"
#include "platform/linux/sysfs_machine_info.h"
#include "platform/linux/system_keys_xdg.h"

namespace platform {
namespace {

class LinuxDesktop final : public Desktop {
 public:
  explicit LinuxDesktop(std::unique_ptr<WindowSystem> windows)
      : windows_(std::move(windows)), text_(gtk::CreatePangoText()) {
    // Registers the member, since the `windows` parameter is null after the move.
    SetWindows(windows_.get());
    SetText(text_.get());
  }
  // The store belongs to the engine, so both pointers are withdrawn before the engine is
  // destroyed. The engine goes while the text renderer and window system are still registered; the
  // members holding those two are freed only after this body ends.
  ~LinuxDesktop() override {
    SetWebStore(nullptr);
    SetWebEngine(nullptr);
    web_.reset();
    SetText(nullptr);
    SetWindows(nullptr);
  }

  void StartWeb(const std::wstring& dataFolder) {
    web_ = gtk::GtkWebEngine::Create(gtk::ToUtf8(dataFolder), &gtk::ChildContainer);
    // Without an engine the desktop stays usable, and no engine or store is registered.
    if (!web_) return;
    SetWebEngine(web_.get());
    SetWebStore(&web_->Store());
  }

  WindowSystem& Windows() override { return *windows_; }
  const SystemKeys& Keys() const override { return keys_; }
  MachineInfo& Machine() override { return machine_; }

 private:
  std::unique_ptr<WindowSystem> windows_;
  std::unique_ptr<TextRenderer> text_;
  std::unique_ptr<gtk::GtkWebEngine> web_;
  linux_fs::XdgSystemKeys keys_;
  linux_fs::SysfsMachineInfo machine_;
};

}  // namespace

std::unique_ptr<Desktop> OpenDesktop(int* argc, char*** argv, const DesktopOptions& options) {
  // GTK joins the accessibility bus as it starts and WebKit reads both bus
  // addresses for its sandbox, so they are settled first.
  gtk::SettleBusEnvironment();
  std::unique_ptr<WindowSystem> windows = gtk::CreateWindowSystem(argc, argv);
  // Noted before the headless system can fill `windows`, because a headless run starts no page
  // engine even when a data folder is given.
  const bool onDisplay = windows != nullptr;
  if (!onDisplay) {
    if (!options.headlessFallback) return nullptr;
    windows = headless::CreateWindowSystem();
  }
  auto desktop = std::make_unique<LinuxDesktop>(std::move(windows));
  if (onDisplay && !options.webDataFolder.empty()) desktop->StartWeb(options.webDataFolder);
  return desktop;
}

}  // namespace platform
