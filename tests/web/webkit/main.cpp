// The WebKit tests keep every file in private folders: HOME and the XDG
// folders point into the test temp folder before GTK starts, which the
// GTK window system does, and the home gets its download folder and a
// handler that records what is handed to other programs. With
// KX_WEB_CHILD set the binary runs one step of the cookie test instead.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>

#include "platform/gtk/gtk_window_system.h"
#include "platform/window_system.h"
#include "tests/support/private_home.h"
#include "tests/support/temp_dir.h"
#include "tests/web/webkit/harness.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (std::getenv("KX_WEB_HOME") == nullptr) {
    const std::filesystem::path home = kxtest::MakeTempDir("kx-web-home");
    setenv("KX_WEB_HOME", home.c_str(), 1);
    kxtest::UsePrivateHome(home);
    if (!webtest::PrepareHome(home)) return 2;
  }
  for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    unsetenv(name);
  }
  // No accessibility bus runs under the test's X server.
  setenv("NO_AT_BRIDGE", "1", 1);
  auto windows = platform::gtk::CreateWindowSystem(&argc, &argv);
  if (!windows) return 2;
  platform::SetWindows(windows.get());
  // Classic scroll bars take room, which is what the scroll bar test measures.
  g_object_set(gtk_settings_get_default(), "gtk-overlay-scrolling", FALSE, nullptr);

  if (const char* mode = std::getenv("KX_WEB_CHILD"); mode != nullptr) {
    const char* data = std::getenv("KX_WEB_DATA");
    const char* url = std::getenv("KX_WEB_URL");
    if (data == nullptr || url == nullptr) return 2;
    const int code = webtest::RunCookieChild(mode, data, url);
    platform::SetWindows(nullptr);
    return code;
  }
  const int code = RUN_ALL_TESTS();
  platform::SetWindows(nullptr);
  return code;
}
