// The page engine: web views embedded in form windows, and the events they
// raise. The browser view's navigation policy is written against this
// interface; the GTK backend implements it with WebKitGTK, tests with a
// recording fake.
//
// Everything here runs on the UI thread: views are created, driven and
// destroyed there, and every event is delivered there, synchronously, from
// inside the engine's own callback.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/messages.h"
#include "platform/types.h"

namespace platform {

// A frame of a view, compared by identity only. 0 is never a frame.
using WebFrame = std::uintptr_t;

// How a load ended when it did not finish.
enum class WebLoadStatus {
  Failed,   // The address could not be loaded (refused, unresolved, unsupported...).
  Aborted,  // The load was stopped or replaced before it finished.
};

// The events of one view. The engine calls them; the view's owner implements them.
class WebEvents {
 public:
  virtual ~WebEvents() = default;

  // A navigation of the top frame or of an inner frame is about to start.
  // `postData` is the request body when the engine knows it (empty for a
  // plain request); `userGesture` says whether the user's own click or key
  // caused it, rather than a script or the page loading. Returning true
  // cancels the navigation.
  virtual bool OnBeforeNavigate(const std::wstring& url, const std::string& postData,
                                bool userGesture) = 0;

  // The page asked for a new window (a target=_blank link, window.open). The
  // engine never creates one; `url` is the address the window would show,
  // `userGesture` as above.
  virtual void OnNewWindow(const std::wstring& url, bool userGesture) = 0;

  // The top frame committed to a new document at `url`.
  virtual void OnLoadCommitted(WebFrame frame, const std::wstring& url) = 0;

  // A document finished loading in `frame`.
  virtual void OnLoadFinished(WebFrame frame, const std::wstring& url) = 0;

  // A load of the top frame ended without finishing. The engine never shows
  // an error page of its own, whatever the status.
  virtual void OnLoadFailed(WebFrame frame, const std::wstring& url, WebLoadStatus status) = 0;

  // The page's title changed.
  virtual void OnTitleChanged(const std::wstring& title) = 0;
};

// One embedded page. Destroying it removes it from its window.
class WebView {
 public:
  virtual ~WebView() = default;

  // Starts loading `url`. A non-empty `postBody` is sent as a form POST
  // (content type application/x-www-form-urlencoded) with exactly those
  // bytes; `headers` are extra request lines "Name: value\r\n". Returns false
  // when the engine rejects the request (an address it cannot parse).
  virtual bool Navigate(const std::wstring& url, const std::string& postBody,
                        const std::wstring& headers) = 0;
  // The address of the document the view shows or is loading.
  virtual std::wstring GetUrl() const = 0;
  virtual void Reload() = 0;
  virtual void Stop() = 0;

  // Placement inside the parent window, in its client coordinates.
  virtual void Move(const Rect& rect) = 0;
  virtual void Show(bool visible) = 0;
  // Moves keyboard focus into the page.
  virtual void Focus() = 0;

  // Script dialogs (alert, confirm, prompt) and error reports stay silent.
  virtual void SetSilent(bool silent) = 0;
  // Whether files or text dropped on the page may navigate it.
  virtual void SetDropTarget(bool accept) = 0;
  // Hides the scroll bars of every frame of the page, now and for later
  // documents.
  virtual void HideScrollBars() = 0;

  // Offers a keyboard or mouse message aimed at the view to the page; true
  // when the page consumed it and the caller must not dispatch it.
  virtual bool TranslateInput(const Message& message) = 0;
};

class WebEngine {
 public:
  virtual ~WebEngine() = default;

  // Creates a visible view in `parent` at `rect` (client coordinates of the
  // parent) that reports to `events`, which must outlive the view. Returns
  // null when the parent is unknown or the engine cannot start. The views
  // of one engine share its page process where the engine has one: should
  // that process fail, every view loads its page again by itself (a page
  // that keeps failing ends in OnLoadFailed).
  virtual std::unique_ptr<WebView> CreateView(WindowHandle parent, const Rect& rect,
                                              WebEvents& events) = 0;
};

// The process's page engine; null until the entry point (or a test) installs one.
WebEngine* GetWebEngine();
void SetWebEngine(WebEngine* engine);

}  // namespace platform
