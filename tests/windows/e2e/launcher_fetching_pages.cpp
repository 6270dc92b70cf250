// The launcher with its pages fetched instead of shown: the same module,
// desktop and web store as launcher.exe, with the page engine replaced by
// one that reports a page loaded once it arrives. Wine has no HTML engine,
// so only this way does a normal start under it reach what follows a
// loaded login page (the version check, the activity report, the upgrade).
#include "app/module/launcher_main.h"
#include "fetching_engine.h"
#include "platform/web_engine.h"

int main(int argc, char** argv) {
  kxtest::FetchingEngine engine;
  const int code =
      RunLauncher(argc, argv, [&](platform::Desktop&) { platform::SetWebEngine(&engine); });
  platform::SetWebEngine(nullptr);
  return code;
}
