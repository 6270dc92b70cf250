// The test's own X connection: the user's hand on the pointer and the
// keyboard (XTest), and the eye on the X state. Include after GoogleTest:
// Xlib's macros (None, Bool) would break GoogleTest's names.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace platform {

// A connection of the test's own: the user's hand on the pointer and the
// keyboard, and the eye on the X state.
class XUser {
 public:
  XUser() : display_(XOpenDisplay(nullptr)) {}
  ~XUser() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  Display* get() const { return display_; }
  void MoveTo(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, 0);
    XSync(display_, False);
  }
  void Button(unsigned button, bool down) {
    XTestFakeButtonEvent(display_, button, down ? True : False, 0);
    XSync(display_, False);
  }
  void Click(int x, int y, unsigned button = 1) {
    MoveTo(x, y);
    Button(button, true);
    Button(button, false);
  }
  void Key(KeySym sym) {
    const KeyCode code = XKeysymToKeycode(display_, sym);
    XTestFakeKeyEvent(display_, code, True, 0);
    XTestFakeKeyEvent(display_, code, False, 0);
    XSync(display_, False);
  }
  // A mapped top-level window whose WM_NAME is `name`, or 0.
  ::Window FindByName(const char* name) {
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
      return 0;
    }
    for (unsigned i = 0; i < count && found == 0; ++i) {
      char* title = nullptr;
      if (XFetchName(display_, children[i], &title) && title != nullptr) {
        XWindowAttributes attributes;
        if (std::strcmp(title, name) == 0 &&
            XGetWindowAttributes(display_, children[i], &attributes) &&
            attributes.map_state == IsViewable) {
          found = children[i];
        }
        XFree(title);
      }
    }
    if (children != nullptr) XFree(children);
    return found;
  }
  std::vector<std::string> NetWmState(::Window window) {
    std::vector<std::string> names;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_STATE", False), 0, 64,
                           False, XA_ATOM, &type, &format, &count, &remaining, &data) == Success &&
        data != nullptr) {
      const Atom* atoms = reinterpret_cast<const Atom*>(data);
      for (unsigned long i = 0; i < count; ++i) {
        char* name = XGetAtomName(display_, atoms[i]);
        names.emplace_back(name);
        XFree(name);
      }
    }
    if (data != nullptr) XFree(data);
    return names;
  }
  // A 32-bit property of a window (of the root when `window` is 0).
  std::vector<long> Longs(::Window window, const char* name, Atom type) {
    if (window == 0) window = DefaultRootWindow(display_);
    std::vector<long> values;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, XInternAtom(display_, name, False), 0, 64, False, type,
                           &actual, &format, &count, &remaining, &data) == Success &&
        data != nullptr && format == 32) {
      const long* longs = reinterpret_cast<const long*>(data);
      values.assign(longs, longs + count);
    }
    if (data != nullptr) XFree(data);
    return values;
  }
  // What the screen shows in a rectangle, row after row, as 0xRRGGBB.
  std::vector<std::uint32_t> Grab(int x, int y, int width, int height) {
    std::vector<std::uint32_t> out;
    XImage* image =
        XGetImage(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(width),
                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return out;
    for (int row = 0; row < height; ++row) {
      for (int col = 0; col < width; ++col) {
        out.push_back(static_cast<std::uint32_t>(XGetPixel(image, col, row)) & 0xFFFFFFu);
      }
    }
    XDestroyImage(image);
    return out;
  }
  // Top-level children of the root, bottom to top.
  std::vector<::Window> Stacking() {
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count);
    std::vector<::Window> out(children, children + count);
    if (children != nullptr) XFree(children);
    return out;
  }

 private:
  Display* display_;
};

// The first window below `parent` (depth first) whose WM_NAME is `name`.
inline ::Window FindInTree(Display* display, ::Window parent, const char* name) {
  ::Window root = 0;
  ::Window up = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
  ::Window found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    char* title = nullptr;
    if (XFetchName(display, children[i], &title) && title != nullptr) {
      if (std::strcmp(title, name) == 0) found = children[i];
      XFree(title);
    }
    if (found == 0) found = FindInTree(display, children[i], name);
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace platform
