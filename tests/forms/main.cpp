#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "forms_env.h"
#include "platform/text.h"
#include "platform/web_engine.h"
#include "platform/window_system.h"
#include "tests/support/files.h"
#include "tests/support/private_home.h"
#include "tests/support/temp_dir.h"

namespace formstest {
namespace {

namespace fs = std::filesystem;

// The outside-browser stand-in's record, and the scene of the test that runs.
std::string g_browserLog;
Scene* g_scene = nullptr;

// Text is measured at 8 pixels a character and not drawn: the tests look at
// texts and rectangles, not glyphs.
class PlainText : public platform::TextRenderer {
 public:
  std::unique_ptr<platform::Font> CreateFont(const platform::FontRequest& request) override {
    return std::make_unique<PlainFont>(request);
  }
  platform::Size Measure(const platform::Font* font, const std::wstring& text) override {
    return {static_cast<int>(text.size()) * 8, font != nullptr ? font->Request().height : 12};
  }
  void Draw(const platform::PixelView&, const platform::Rect&, const std::wstring&,
            const platform::Rect&, const platform::TextDrawing&) override {}

 private:
  class PlainFont : public platform::Font {
   public:
    explicit PlainFont(platform::FontRequest request) : request_(std::move(request)) {}
    const platform::FontRequest& Request() const override { return request_; }

   private:
    platform::FontRequest request_;
  };
};

PlainText g_text;

std::chrono::steady_clock::time_point g_now{};

// The private home, the deployment and the outside-browser stand-in, made
// once for the run; every test builds its own window system and module.
class HomeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const fs::path root = kxtest::MakeTempDir("kx-forms");
    kxtest::UsePrivateHome(root);
    kxtest::WriteFile(root / "deployment.ini",
                      "[Hosts]\nWeb=localhost:1\nLogin=localhost:2\nGameList=localhost:3\n"
                      "Download=localhost:4\nStatistics=localhost:5\nUnionStatistics=localhost:6\n"
                      "WeChat=localhost:7\n");
    setenv("QUENMOOR_DEPLOYMENT", (root / "deployment.ini").c_str(), 1);
    // The outside browsers: a stand-in that records its arguments.
    g_browserLog = (root / "browser.log").string();
    fs::create_directories(root / "bin");
    kxtest::WriteScript(
        root / "bin" / "x-www-browser",
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + g_browserLog + "'; done\n");
    setenv("PATH", ((root / "bin").string() + ":" + getenv("PATH")).c_str(), 1);
    platform::SetText(&g_text);
  }
};

}  // namespace

void SceneTest::SetUp() {
  scene_ = std::make_unique<Scene>();
  g_scene = scene_.get();
  Scene& s = *scene_;
  s.windows = platform::headless::CreateHeadlessWindowSystem();
  s.windows->SetWorkArea(platform::Rect{0, 0, 1920, 1040});
  platform::SetWindows(s.windows.get());
  platform::SetWebEngine(&s.engine);
  ModuleEnvironment environment;
  environment.commandLine = L"launcher";
  environment.clock = [] { return g_now; };
  s.module = std::make_unique<CGlobalModule>(environment);
  // Start creates the backdrop and the login window, then returns at the
  // quit request queued before it; the tests pump from then on.
  s.windows->PostQuitMessage(0);
  s.module->Start();
  Pump();
}

void SceneTest::TearDown() {
  scene_->module.reset();
  platform::SetWebEngine(nullptr);
  platform::SetWindows(nullptr);
  g_scene = nullptr;
  scene_.reset();
}

CGlobalModule& App() { return *g_scene->module; }
platform::headless::HeadlessWindowSystem& Hw() { return *g_scene->windows; }

void Pump() {
  const auto filter = [](platform::Message& m) { return App().PreTranslateMessage(&m); };
  for (int round = 0; round < 50 && Hw().ProcessPending(filter) > 0; ++round) {
  }
}

FakePage& PageOf(const CBrowserView& view) { return *static_cast<FakePage*>(view.Page()); }

std::vector<std::string> BrowserStarts(std::size_t count) {
  // The stand-in runs as a process of its own: give it a moment.
  std::vector<std::string> lines;
  for (int i = 0; i < 100; ++i) {
    lines.clear();
    std::ifstream in(g_browserLog);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (lines.size() >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return lines;
}

void PassTime(std::chrono::steady_clock::duration time) { g_now += time; }

void ClearBrowserStarts() {
  std::error_code ec;
  fs::remove(g_browserLog, ec);
}

}  // namespace formstest

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new formstest::HomeEnvironment);
  return RUN_ALL_TESTS();
}
