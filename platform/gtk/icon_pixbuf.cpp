/*
 * Decodes an icon resource held in memory into a pixbuf.
 */
#include "platform/gtk/icon_pixbuf.h"

#include "res/resources.h"

namespace platform::gtk {

GdkPixbuf* LoadIconPixbuf(int id, int size) {
  const auto bytes = res::Find(id, "ICON", size);
  if (bytes.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader drops its own reference to the picture when it is released below, so the caller's
    // has to be taken first.
    if (pixbuf != nullptr) g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

}  // namespace platform::gtk
