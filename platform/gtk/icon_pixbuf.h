// The application's icon resources as GDK pictures.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace platform::gtk {

// Icon resource `id` decoded at the size nearest `size`; null when absent or
// undecodable. The caller owns the returned reference.
GdkPixbuf* LoadIconPixbuf(int id, int size);

}  // namespace platform::gtk
