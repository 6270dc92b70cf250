// A page engine for running the launcher end to end where the system has
// no HTML engine (Wine without its Gecko package): each navigation is
// fetched over HTTP by a worker, and a page that arrives with a success
// status counts as loaded. Nothing is rendered, and pages run no scripts,
// so a page's own navigations never happen.
#pragma once

#include <memory>

#include "platform/web_engine.h"

namespace kxtest {

class FetchingEngine final : public platform::WebEngine {
 public:
  std::unique_ptr<platform::WebView> CreateView(platform::WindowHandle parent,
                                                const platform::Rect& rect,
                                                platform::WebEvents& events) override;
};

}  // namespace kxtest
