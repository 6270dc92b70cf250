// The GTK 3 / X11 backend of the window layer, and the hooks that other GTK
// code of the platform layer (the web view) needs to live inside a form
// window.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "platform/types.h"
#include "platform/window_system.h"

namespace platform::gtk {

// Selects GDK's X11 backend, starts GTK and returns the window system, or
// null when no display can be opened. Call once, on the thread that becomes
// the UI thread.
std::unique_ptr<WindowSystem> CreateWindowSystem(int* argc, char*** argv);

// The container of a window's child widgets: a GtkFixed that covers the
// window's client area, origin at the client origin. Children placed in it
// (the web view) are drawn above the window's painted surface and are always
// kept inside the window's shape. Returns null for an unknown window or when
// the window system in use is not the GTK one.
GtkWidget* ChildContainer(WindowHandle window);

// Places `child` in the window's container at `rect` (client coordinates),
// adding (and showing) it when it is not there yet; later calls move and
// size it. Returns false for an unknown window.
bool PlaceChild(WindowHandle window, GtkWidget* child, const Rect& rect);

// Removes `child` from the window's container (the container drops its
// reference; keep one of your own to reuse the widget).
void RemoveChild(WindowHandle window, GtkWidget* child);

// The GtkWindow of a form window, realized, or null.
GtkWidget* TopLevelWidget(WindowHandle window);

// Runs the UI thread's events and queued messages (no message filter)
// until `done` holds or `timeoutMs` passed; returns `done()`. For tests and
// for waiting on the display.
bool RunUntil(const std::function<bool()>& done, int timeoutMs);

}  // namespace platform::gtk
