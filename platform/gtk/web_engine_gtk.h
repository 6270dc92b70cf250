// The WebKitGTK page engine: one web context for every view, with a
// persistent website data manager (cookies on disk) in the launcher's data
// folder and the web-process sandbox switched on. Every view is made
// related to the oldest live one, so all pages share one web process.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/types.h"
#include "platform/web_engine.h"
#include "platform/web_store.h"

namespace platform::gtk {

// Finds the GtkFixed that holds a window's child widgets; null for an
// unknown window. Pass the window layer's ChildContainer: a view in a form
// window's own container is then placed through the window layer
// (PlaceChild), which keeps the form's shape around it. Any other
// container (a test's) is used directly.
using ContainerLookup = std::function<GtkWidget*(WindowHandle)>;

class GtkWebEngine : public WebEngine {
 public:
  // `dataFolder` (UTF-8 path) receives the website data: cookies, caches,
  // storage. Call on the UI thread after GTK has started.
  static std::unique_ptr<GtkWebEngine> Create(const std::string& dataFolder,
                                              ContainerLookup container);

  // The cookie store and cache of this engine's views.
  virtual WebStore& Store() = 0;
  virtual WebKitWebContext* Context() = 0;
};

// The WebKitWebView behind a view this engine created (for tests and the
// window layer), or null for another engine's view.
WebKitWebView* WebViewWidget(WebView& view);

}  // namespace platform::gtk
