// A page engine that records what the browser view asks of it and lets the
// test raise the engine's events by hand.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/web_engine.h"

namespace kxtest {

struct FakeNavigation {
  std::wstring url;
  std::string body;
  std::wstring headers;
};

// Declared ahead because a page refers to its engine while the engine creates pages.
class FakeEngine;

class FakePage : public platform::WebView {
 public:
  FakePage(FakeEngine& engine, platform::WebEvents& events) : engine_(engine), events(events) {}
  ~FakePage() override;

  // The request is recorded even when acceptNavigate makes the answer false, so a test can see
  // what was asked for in both cases.
  bool Navigate(const std::wstring& url, const std::string& postBody,
                const std::wstring& headers) override {
    navigations.push_back({url, postBody, headers});
    return acceptNavigate;
  }
  // Gives the address last asked for, refused ones included, and an empty text before the first
  // request.
  std::wstring GetUrl() const override {
    return navigations.empty() ? L"" : navigations.back().url;
  }
  void Reload() override { ++reloads; }
  void Stop() override { ++stops; }
  void Move(const platform::Rect& rect) override { moves.push_back(rect); }
  void Show(bool visible) override { shown = visible; }
  void Focus() override { ++focusCalls; }
  void SetSilent(bool on) override { silent = on; }
  void SetDropTarget(bool accept) override { dropTarget = accept; }
  void HideScrollBars() override { ++hideScrollBarCalls; }
  bool TranslateInput(const platform::Message& message) override {
    translated.push_back(message);
    return consumeInput;
  }

  FakeEngine& engine_;
  // Public so that a test can call the view's event handlers through it, as a real engine would.
  platform::WebEvents& events;
  std::vector<FakeNavigation> navigations;
  bool acceptNavigate = true;
  bool consumeInput = true;
  int reloads = 0;
  int stops = 0;
  std::vector<platform::Rect> moves;
  bool shown = true;
  int focusCalls = 0;
  bool silent = false;
  bool dropTarget = true;
  int hideScrollBarCalls = 0;
  std::vector<platform::Message> translated;
};

class FakeEngine : public platform::WebEngine {
 public:
  std::unique_ptr<platform::WebView> CreateView(platform::WindowHandle parent,
                                                const platform::Rect& rect,
                                                platform::WebEvents& events) override {
    // Leaves before anything is recorded, so a failed creation doesn't change created, lastParent
    // or page.
    if (failCreate) return nullptr;
    lastParent = parent;
    lastRect = rect;
    auto page = std::make_unique<FakePage>(*this, events);
    // The caller owns the page; the engine keeps a plain pointer, which the page's destructor
    // clears.
    this->page = page.get();
    ++created;
    return page;
  }

  bool failCreate = false;
  int created = 0;
  int destroyed = 0;
  platform::WindowHandle lastParent = 0;
  platform::Rect lastRect;
  FakePage* page = nullptr;  // The live page, null once it is gone.
};

// Defined here because it needs the complete FakeEngine. The engine has to outlive its pages, as
// it is written to here.
inline FakePage::~FakePage() {
  ++engine_.destroyed;
  // If a newer page was created before this one went, the pointer belongs to the newer page and
  // stays.
  if (engine_.page == this) engine_.page = nullptr;
}

}  // namespace kxtest
