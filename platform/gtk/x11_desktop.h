// Desktop facts and requests that go straight to the X server and its
// window manager: the work area, whether a window manager runs, the
// show-desktop toggle and window states a window manager would keep.
#pragma once

#include <gdk/gdk.h>

#include <optional>
#include <vector>

#include "platform/types.h"

namespace platform::gtk {

// Whether an EWMH window manager runs (it names itself on the root window).
bool WindowManagerRunning(GdkScreen* screen);

// The work area of the current desktop from the root window's
// _NET_WORKAREA, when that property is set.
std::optional<Rect> RootWorkArea(GdkDisplay* display);

// Asks the window manager to toggle _NET_SHOWING_DESKTOP; false when no
// window manager supports it.
bool ToggleShowingDesktop(GdkScreen* screen);

// Writes a window's _NET_WM_STATE (skip taskbar, above) itself. With no
// window manager nobody else keeps that property, so the window states
// stay readable the same way either way.
// The window manager's stacking of its client windows, bottom first
// (_NET_CLIENT_LIST_STACKING); empty when none publishes it.
std::vector<unsigned long> ClientStacking(GdkScreen* screen);

void WriteNetWmState(GdkWindow* window, bool skipTaskbar, bool above);

}  // namespace platform::gtk
