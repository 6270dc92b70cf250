// Page engine events as a test sees them: each one recorded as a line of
// text, answered as the test says.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/web_engine.h"

namespace webtest {

// Keeps one log for all kinds of event, so a test can check their order as well as their content.
// It has no lock and expects events on the test's own thread.
class RecordingEvents : public platform::WebEvents {
 public:
  bool OnBeforeNavigate(const std::wstring& url, const std::string& postData,
                        bool userGesture) override {
    lines.push_back(L"before " + url + (userGesture ? L" gesture" : L""));
    posted.push_back(postData);
    if (onEvent) onEvent();
    // Read after onEvent has run, so the callback can still change the answer.
    return cancelNavigation;
  }
  void OnNewWindow(const std::wstring& url, bool userGesture) override {
    lines.push_back(L"window " + url + (userGesture ? L" gesture" : L""));
    if (onEvent) onEvent();
  }
  void OnLoadCommitted(platform::WebFrame frame, const std::wstring& url) override {
    lines.push_back(L"committed " + url);
    frames.push_back(frame);
    if (onEvent) onEvent();
  }
  void OnLoadFinished(platform::WebFrame frame, const std::wstring& url) override {
    lines.push_back(L"finished " + url);
    frames.push_back(frame);
    if (onEvent) onEvent();
  }
  void OnLoadFailed(platform::WebFrame frame, const std::wstring& url,
                    platform::WebLoadStatus status) override {
    // Only Aborted gets its own word; every other status reads as failed.
    lines.push_back(
        std::wstring(status == platform::WebLoadStatus::Aborted ? L"aborted " : L"failed ") + url);
    frames.push_back(frame);
    if (onEvent) onEvent();
  }
  void OnTitleChanged(const std::wstring& title) override {
    lines.push_back(L"title " + title);
    if (onEvent) onEvent();
  }

  bool cancelNavigation = false;
  // Runs inside every event, after it is recorded.
  std::function<void()> onEvent;
  std::vector<std::wstring> lines;
  // One entry for each navigation announced, empty when it has no body.
  std::vector<std::string> posted;
  // Filled by commits, finishes and failures only, so its indexes do not line up with those of
  // lines.
  std::vector<platform::WebFrame> frames;
};

}  // namespace webtest
