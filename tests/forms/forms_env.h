// The scene of the form tests: a private home for the run, a deployment
// with distinct hosts on closed loopback ports and a recording
// outside-browser stand-in; and for each test its own headless window
// system, recording page engine and application module started with its
// login window, all on a clock of the tests' own.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/module/global_module.h"
#include "platform/headless/headless_window_system.h"
#include "tests/support/fake_engine.h"

namespace formstest {

using kxtest::FakeEngine;
using kxtest::FakePage;

// The deployment's hosts (closed ports on this machine: nothing answers).
inline constexpr wchar_t kWebHost[] = L"localhost:1";
inline constexpr wchar_t kLoginHost[] = L"localhost:2";
inline constexpr wchar_t kGameListHost[] = L"localhost:3";
inline constexpr wchar_t kWeChatHost[] = L"localhost:7";

struct Scene {
  std::unique_ptr<platform::headless::HeadlessWindowSystem> windows;
  FakeEngine engine;
  std::unique_ptr<CGlobalModule> module;
};

// Builds the test's scene before it runs and takes it down after.
class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  std::unique_ptr<Scene> scene_;
};

// The running test's module and window system.
CGlobalModule& App();
platform::headless::HeadlessWindowSystem& Hw();

// Runs everything queued.
void Pump();

// The fake page behind a browser view.
FakePage& PageOf(const CBrowserView& view);

// The arguments of every outside-browser start so far, once there are at
// least `count` of them (or after two seconds), in no fixed order: each start
// is a process of its own. ClearBrowserStarts forgets them.
std::vector<std::string> BrowserStarts(std::size_t count);
void ClearBrowserStarts();

// The module's clock, which only moves when a test moves it.
void PassTime(std::chrono::steady_clock::duration time);

}  // namespace formstest
