// XEmbed tray icons through GtkStatusIcon, the XEmbed tray client GTK 3
// still ships (deprecated there, hence the pragma).
#include <gtk/gtk.h>

#include "platform/gtk/gtk_window_system.h"
#include "platform/gtk/icon_pixbuf.h"
#include "platform/gtk/tray.h"
#include "platform/gtk/utf8.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace platform::gtk {
namespace {

constexpr int kIconSize = 24;
constexpr int kEmbedWaitMs = 1000;

// Owns one reference to the widget and turns its button events into mouse messages for onClick_.
class XEmbedIcon final : public TrayItem {
 public:
  XEmbedIcon(GtkStatusIcon* widget, TrayClick onClick)
      : widget_(widget), onClick_(std::move(onClick)) {
    g_signal_connect(widget_, "button-press-event", G_CALLBACK(OnButton), this);
    g_signal_connect(widget_, "button-release-event", G_CALLBACK(OnButton), this);
  }
  ~XEmbedIcon() override {
    // Both handlers carry this object as their data, so one match by data removes the two; left
    // connected, they could call into a destroyed object while something else still held the
    // widget.
    g_signal_handlers_disconnect_matched(widget_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                         this);
    gtk_status_icon_set_visible(widget_, FALSE);
    g_object_unref(widget_);
  }
  XEmbedIcon(const XEmbedIcon&) = delete;
  XEmbedIcon& operator=(const XEmbedIcon&) = delete;

 private:
  static gboolean OnButton(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    // Buttons other than left (1) and right (3) are swallowed unreported.
    if (event->button != 1 && event->button != 3) return TRUE;
    const bool left = event->button == 1;
    std::uint32_t message = 0;
    if (event->type == GDK_BUTTON_PRESS) message = left ? WM_LBUTTONDOWN : WM_RBUTTONDOWN;
    // GDK sends a plain press before the double-press event, so a left double click arrives as
    // down, up, down, double click, up. A triple press matches no case, leaves message at 0 and is
    // dropped.
    if (event->type == GDK_2BUTTON_PRESS) message = left ? WM_LBUTTONDBLCLK : WM_RBUTTONDBLCLK;
    if (event->type == GDK_BUTTON_RELEASE) message = left ? WM_LBUTTONUP : WM_RBUTTONUP;
    if (message != 0) static_cast<XEmbedIcon*>(data)->onClick_(message);
    return TRUE;
  }

  GtkStatusIcon* widget_;
  TrayClick onClick_;
};

}  // namespace

std::unique_ptr<TrayItem> ShowXEmbedIcon(const TrayIcon& icon, const TrayClick& onClick) {
  GdkPixbuf* pixbuf = LoadIconPixbuf(icon.iconResource, kIconSize);
  GtkStatusIcon* widget = pixbuf != nullptr
                              ? gtk_status_icon_new_from_pixbuf(pixbuf)
                              : gtk_status_icon_new_from_icon_name("application-x-executable");
  // The status icon holds its own reference to the picture.
  if (pixbuf != nullptr) g_object_unref(pixbuf);
  gtk_status_icon_set_tooltip_text(widget, ToUtf8(icon.tip).c_str());
  gtk_status_icon_set_title(widget, ToUtf8(icon.tip).c_str());
  gtk_status_icon_set_visible(widget, TRUE);
  // "Shown" means a tray host really embedded it: wait briefly for that.
  RunUntil([widget] { return gtk_status_icon_is_embedded(widget) != FALSE; }, kEmbedWaitMs);
  // Asked again because the wait also ends when kEmbedWaitMs runs out without a host.
  if (!gtk_status_icon_is_embedded(widget)) {
    gtk_status_icon_set_visible(widget, FALSE);
    g_object_unref(widget);
    return nullptr;
  }
  // Takes over the widget reference; button handlers are connected only now, so clicks during the
  // wait are not reported.
  return std::make_unique<XEmbedIcon>(widget, onClick);
}

}  // namespace platform::gtk

#pragma GCC diagnostic pop
