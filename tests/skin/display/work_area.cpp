/*
 * Plays the part of a window manager on a bare X server by writing the root window properties that
 * announce a work area. A small check window, named by properties on the root and on itself,
 * stands for the running manager; the list of supported hints and the values follow. It has to run
 * before GTK connects and reads them.
 */
#include "tests/skin/display/work_area.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace skin_test {

// Announces a work area of 0, 0, 1920, 1040 the way a window manager with a
// panel does, before GTK first asks for it.
void AnnounceWorkArea() {
  Display* display = XOpenDisplay(nullptr);
  // Without a display nothing is announced; the caller reports the missing display itself.
  if (display == nullptr) return;
  const Window root = DefaultRootWindow(display);
  const Window check = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
  const Atom wmCheck = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
  const Atom workArea = XInternAtom(display, "_NET_WORKAREA", False);
  const Atom currentDesktop = XInternAtom(display, "_NET_CURRENT_DESKTOP", False);
  const Atom wmName = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  // Xlib takes 32-bit property data as an array of long, even where long has 64 bits, so a fixed
  // 32-bit type would be misread.
  const long area[4] = {0, 0, 1920, 1040};
  const long desktop = 0;
  const Atom hints[] = {workArea, currentDesktop};
  XChangeProperty(display, check, wmCheck, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&check), 1);
  XChangeProperty(display, check, wmName, utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>("panel"), 5);
  XChangeProperty(display, root, wmCheck, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&check), 1);
  XChangeProperty(display, root, supported, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(hints), 2);
  XChangeProperty(display, root, workArea, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(area), 4);
  XChangeProperty(display, root, currentDesktop, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&desktop), 1);
  // Waits until the server has carried out the requests, so a connection opened afterwards sees
  // the properties.
  XSync(display, False);
  // The display stays open: closing it would destroy the check window.
}

}  // namespace skin_test
