// The Win32 backend of the window layer: the window model mirrored onto
// real windows of the desktop.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/types.h"
#include "platform/window_system.h"

namespace platform::win32 {

// Opens the window system on the calling thread, which becomes the UI
// thread. Returns null when the desktop refuses its window classes or its
// helper window.
std::unique_ptr<WindowSystem> OpenWin32WindowSystem();

// The native window (an HWND) behind a window of the window system in use,
// for code that hosts a native control in it; 0 for an unknown window or
// when the window system in use is not this one.
std::intptr_t NativeWindow(WindowHandle window);

}  // namespace platform::win32
