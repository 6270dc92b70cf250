#include "platform/gtk/tray.h"

namespace platform::gtk {

std::unique_ptr<TrayItem> ShowTrayIcon(const TrayIcon& icon, TrayClick onClick) {
  // A desktop that runs a watcher shows only StatusNotifierItems, or shows
  // them best; a watcher that refuses the item still leaves the XEmbed tray.
  if (auto item = ShowStatusNotifierItem(icon, onClick)) return item;
  return ShowXEmbedIcon(icon, onClick);
}

}  // namespace platform::gtk
