// The process-wide scene of the form tests: a private home, a deployment
// with distinct hosts on closed loopback ports, a recording outside-browser
// stand-in, the headless window system, the recording page engine, a clock
// of the test's and the application module started with its login window.
#pragma once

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
  std::string root;
  std::string browserLog;
  std::unique_ptr<platform::headless::HeadlessWindowSystem> windows;
  FakeEngine engine;
  std::unique_ptr<CGlobalModule> module;
};

Scene& TheScene();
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
