// The page engine on Windows: the system's web browser control, hosted in a
// child window of each view's parent, and the web store on WinINet, which
// that control fetches through. The header needs no Windows header, so a
// desktop composes the engine like any other backend.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/types.h"
#include "platform/web_engine.h"
#include "platform/web_store.h"

namespace platform::win32 {

// The native window (an HWND, as an integer) that shows a window of the
// window system; 0 for an unknown window. A view is placed in that
// window's client coordinates.
using NativeWindowLookup = std::function<std::intptr_t(WindowHandle)>;

class Win32WebEngine : public WebEngine {
 public:
  // Call on the UI thread, which must have initialised OLE (OleInitialize)
  // and pumps its messages. A view that cannot be made (no browser control
  // on the system, an unknown parent) is null.
  static std::unique_ptr<Win32WebEngine> Create(NativeWindowLookup lookup);

  // The cookie store and cache the engine's views use.
  virtual WebStore& Store() = 0;
};

// The web store on WinINet: the cookie jar and the URL cache of this user,
// which the browser control and WinINet's own transfers share. Callable from
// any thread.
std::unique_ptr<WebStore> CreateWinInetStore();

}  // namespace platform::win32
