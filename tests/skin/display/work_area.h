// Kept apart from the tests: the X11 headers define macros (None, Bool)
// that clash with other headers.
#pragma once

namespace skin_test {

// Announces a work area of 0, 0, 1920, 1040 on the display the way a window
// manager with a panel does. Call before GTK first asks for it.
void AnnounceWorkArea();

}  // namespace skin_test
