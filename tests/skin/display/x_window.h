// What the X server holds for a form's window, read without GDK's
// conversions: device pixels. Kept apart from the tests: the X11 headers
// define macros (None, Bool) that clash with other headers.
#pragma once

#include <vector>

#include "platform/types.h"

namespace skin_test {

// The rectangles of the window's bounding (or input) shape.
std::vector<platform::Rect> ShapeRects(platform::WindowHandle window, bool input);

// The window's size at the X server.
platform::Size ServerSize(platform::WindowHandle window);

// Makes GDK use `scale` for every window from now on, as a change of the
// desktop's scaling setting does.
void SetDisplayScale(int scale);

}  // namespace skin_test
