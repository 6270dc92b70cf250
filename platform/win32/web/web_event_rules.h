// The browser control's events turned into the page engine's events, as
// plain data: the control's wrapper reads each event's arguments and hands
// them here, so these rules hold the same wherever the control comes from
// and are testable without one.
//
// A wrapper calls every operation on the UI thread, from inside the
// control's own event callback; the owner may destroy its view during any
// call, so a wrapper touches nothing of the view after one returns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/web_engine.h"

namespace platform::win32 {

// What the owner may have the view load: web pages and the empty page.
bool OwnerMayLoad(std::wstring_view url);

// What a page may navigate a frame to: web pages, the control's in-page
// documents, and the page's own script addresses (a "javascript:" link runs
// in the page that holds it). A local file, the control's resources, an
// address another program would handle are refused before the owner hears
// of them.
bool PageMayLoad(std::wstring_view url);

// The new-window request flags that mean the user's own act asked for the
// window (a click, a key, "open in new window").
constexpr std::uint32_t kNewWindowUserInitiated = 0x2;
constexpr std::uint32_t kNewWindowUserRequested = 0x80;
bool NewWindowByUser(std::uint32_t flags);

// The control does not say whether a navigation came from the user. One
// counts as the user's when the user's last keyboard or mouse input (in
// milliseconds of the system's tick count, which wraps) came at most this
// long before it; the input time is read first.
constexpr std::uint32_t kGestureWindowMs = 1000;
bool InputIsRecent(std::uint32_t nowMs, std::uint32_t lastInputMs);

// The status a failed navigation reports: aborted for a stopped or
// replaced load, failed for anything else (an HTTP error status too).
constexpr std::int32_t kStatusAbort = static_cast<std::int32_t>(0x80004004u);
constexpr std::int32_t kStatusTerminatedBind = static_cast<std::int32_t>(0x800C0018u);
WebLoadStatus LoadStatusOf(std::int32_t status);

class ControlEvents {
 public:
  explicit ControlEvents(WebEvents& events) : events_(&events) {}

  // The view is going: nothing more reaches the owner, and the control is
  // told to load nothing and open nothing.
  void Detach() { events_ = nullptr; }
  bool Attached() const { return events_ != nullptr; }

  // The owner's own navigation to `url` starts or has been handed over; the
  // control announces it in between, never as the user's act.
  void BeginOwnerNavigate(const std::wstring& url);
  void EndOwnerNavigate() { ownerNavigating_ = false; }

  // BeforeNavigate2; true cancels. `recentInput` as InputIsRecent says.
  bool BeforeNavigate(bool topFrame, const std::wstring& url, const std::string& postData,
                      bool recentInput);
  // NewWindow2 and NewWindow3: the control never opens a window, so both are
  // always cancelled; NewWindow3's address goes to the owner.
  bool NewWindow2() const { return true; }
  bool NewWindow3(const std::wstring& url, std::uint32_t flags);
  void NavigateComplete(WebFrame frame, bool topFrame, const std::wstring& url);
  void DocumentComplete(WebFrame frame, const std::wstring& url);
  // NavigateError; always cancelled, so the control never shows an error
  // page of its own. Only the top frame's failures reach the owner.
  bool NavigateError(WebFrame frame, bool topFrame, const std::wstring& url, std::int32_t status);
  void TitleChange(const std::wstring& title);
  // FileDownload; true cancels. Only the documents the control shows are
  // let through: nothing is ever saved.
  static bool FileDownload(bool activeDocument) { return !activeDocument; }

  // The address of the document the top frame shows or is loading.
  const std::wstring& Url() const { return url_; }

 private:
  WebEvents* events_;
  std::wstring url_;
  bool ownerNavigating_ = false;
};

}  // namespace platform::win32
