// The icon in the desktop's tray. Current desktops show StatusNotifierItems,
// which are D-Bus objects on the session bus; bare X panels host XEmbed
// tray icons. The window system asks for an icon here and gets one of either
// kind behind the same handle.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/window_system.h"

namespace platform::gtk {

// Receives the mouse message of a click on the icon (WM_LBUTTONUP,
// WM_RBUTTONUP, ...).
using TrayClick = std::function<void(std::uint32_t mouseMessage)>;

// An icon a tray shows; destroying it takes the icon away.
class TrayItem {
 public:
  virtual ~TrayItem() = default;
};

// Shows the icon as a StatusNotifierItem when a watcher that serves a host
// runs on the session bus at this moment, otherwise as an XEmbed tray icon.
// Null when no tray took it. Call on the UI thread: it runs the UI loop while
// it waits for the tray's answer.
std::unique_ptr<TrayItem> ShowTrayIcon(const TrayIcon& icon, TrayClick onClick);

// The two kinds. Each returns null when its tray is absent or refused the
// icon.
std::unique_ptr<TrayItem> ShowStatusNotifierItem(const TrayIcon& icon, const TrayClick& onClick);
std::unique_ptr<TrayItem> ShowXEmbedIcon(const TrayIcon& icon, const TrayClick& onClick);

}  // namespace platform::gtk
