// curl's header brings <windows.h>, whose macros the fence removes before
// the platform headers.
#include <curl/curl.h>

#include "platform/windows/names_fence.h"

#include "fetching_engine.h"

#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "platform/utf8.h"
#include "platform/window_system.h"

namespace kxtest {
namespace {

constexpr platform::WebFrame kTopFrame = 1;

struct Fetched {
  bool ok = false;
  std::wstring url;
};

std::size_t Discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// One transfer as the browser control would make it: redirects followed,
// the body dropped, any status outside 200 to 299 a failed load.
Fetched Fetch(const std::wstring& url, const std::string& body) {
  Fetched fetched;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return fetched;
  const std::string address = platform::WideToUtf8(url);
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
  if (!body.empty()) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  long status = 0;
  if (curl_easy_perform(curl) == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    char* effective = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    fetched.url = effective != nullptr ? platform::Utf8ToWide(effective) : url;
  }
  fetched.ok = status >= 200 && status < 300;
  if (fetched.url.empty()) fetched.url = url;
  curl_easy_cleanup(curl);
  return fetched;
}

// Whether the view still exists and which of its navigations is current;
// shared with the workers, touched only on the UI thread.
struct ViewState {
  platform::WebEvents* events = nullptr;
  unsigned navigation = 0;
  std::wstring url;
};

class FetchingView final : public platform::WebView {
 public:
  explicit FetchingView(platform::WebEvents& events) : state_(std::make_shared<ViewState>()) {
    state_->events = &events;
  }
  // A worker that comes back later finds no events to report to.
  ~FetchingView() override { state_->events = nullptr; }

  bool Navigate(const std::wstring& url, const std::string& postBody,
                const std::wstring&) override {
    if (url.rfind(L"http://", 0) != 0 && url.rfind(L"https://", 0) != 0) return false;
    Start(url, postBody);
    return true;
  }
  std::wstring GetUrl() const override { return state_->url; }
  void Reload() override {
    if (!state_->url.empty()) Start(state_->url, std::string());
  }
  void Stop() override { ++state_->navigation; }
  void Move(const platform::Rect&) override {}
  void Show(bool) override {}
  void Focus() override {}
  void SetSilent(bool) override {}
  void SetDropTarget(bool) override {}
  void HideScrollBars() override {}
  bool TranslateInput(const platform::Message&) override { return false; }

 private:
  // The events come from the UI thread after Navigate has returned, as a
  // real engine's do: first the announcement, which may cancel, then the
  // transfer on a worker, then its outcome.
  void Start(const std::wstring& url, const std::string& body) {
    const unsigned navigation = ++state_->navigation;
    state_->url = url;
    std::thread([state = state_, navigation, url, body] {
      platform::WindowSystem& windows = platform::Windows();
      bool go = false;
      windows.RunOnUiThread([&] {
        go = state->events != nullptr && state->navigation == navigation &&
             !state->events->OnBeforeNavigate(url, body, false);
      });
      if (!go) return;
      const Fetched fetched = Fetch(url, body);
      windows.RunOnUiThread([&] {
        if (state->events == nullptr || state->navigation != navigation) return;
        state->url = fetched.url;
        if (!fetched.ok) {
          state->events->OnLoadFailed(kTopFrame, fetched.url, platform::WebLoadStatus::Failed);
          return;
        }
        state->events->OnLoadCommitted(kTopFrame, fetched.url);
        // The owner may have dropped the view or started another load.
        if (state->events == nullptr || state->navigation != navigation) return;
        state->events->OnLoadFinished(kTopFrame, fetched.url);
      });
    }).detach();
  }

  std::shared_ptr<ViewState> state_;
};

}  // namespace

std::unique_ptr<platform::WebView> FetchingEngine::CreateView(platform::WindowHandle,
                                                              const platform::Rect&,
                                                              platform::WebEvents& events) {
  return std::make_unique<FetchingView>(events);
}

}  // namespace kxtest
