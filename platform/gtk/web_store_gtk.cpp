#include "platform/gtk/web_store_gtk.h"

#include <libsoup/soup.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/gtk/utf8.h"

namespace platform::gtk {
namespace {

// Operations on the data manager are asynchronous and belong to the main
// context. Waits this long for one before giving up.
constexpr auto kWaitLimit = std::chrono::seconds(20);

// The state of one operation; shared with its completion callback, which
// may come after a waiting worker has given up.
struct Pending {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool ok = false;

  void Finish(bool result) {
    std::lock_guard lock(mutex);
    finished = true;
    ok = result;
    done.notify_all();
  }
};

using Start = std::function<void(std::shared_ptr<Pending>)>;

struct StartCall {
  Start start;
  std::shared_ptr<Pending> pending;
};

// Runs `start` on the main context and waits for it to report. On the UI
// thread the main context is iterated here until then; from any other
// thread the start is handed to the UI thread and this thread sleeps.
bool RunAndWait(std::thread::id uiThread, const Start& start) {
  auto pending = std::make_shared<Pending>();
  GMainContext* context = g_main_context_default();
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  if (std::this_thread::get_id() == uiThread) {
    start(pending);
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard lock(pending->mutex);
        if (pending->finished) break;
      }
      if (!g_main_context_iteration(context, FALSE)) g_usleep(1000);
    }
  } else {
    auto* call = new StartCall{start, pending};
    g_main_context_invoke_full(
        context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* call = static_cast<StartCall*>(data);
          call->start(call->pending);
          return G_SOURCE_REMOVE;
        },
        call, [](gpointer data) { delete static_cast<StartCall*>(data); });
    std::unique_lock lock(pending->mutex);
    pending->done.wait_until(lock, deadline, [&] { return pending->finished; });
  }
  std::lock_guard lock(pending->mutex);
  return pending->finished && pending->ok;
}

// Carries the shared state through a GAsyncReadyCallback.
struct Completion {
  std::shared_ptr<Pending> pending;
};

class GtkWebStore : public WebStore {
 public:
  explicit GtkWebStore(WebKitWebsiteDataManager* manager)
      : manager_(WEBKIT_WEBSITE_DATA_MANAGER(g_object_ref(manager))),
        uiThread_(std::this_thread::get_id()) {}
  ~GtkWebStore() override { g_object_unref(manager_); }

  bool SetCookie(const std::wstring& url, const std::wstring& cookie) override {
    const std::string address = ToUtf8(url);
    const std::string text = ToUtf8(cookie);
    GUri* origin = g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (origin == nullptr || g_uri_get_host(origin) == nullptr) {
      if (origin != nullptr) g_uri_unref(origin);
      return false;
    }
    SoupCookie* raw = soup_cookie_parse(text.c_str(), origin);
    g_uri_unref(origin);
    if (raw == nullptr) return false;
    // Shared with the start, which may run after a worker gave up waiting.
    const std::shared_ptr<SoupCookie> parsed(raw, soup_cookie_free);
    WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(manager_);
    return RunAndWait(uiThread_, [cookies, parsed](std::shared_ptr<Pending> pending) {
      webkit_cookie_manager_add_cookie(
          cookies, parsed.get(), nullptr,
          [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* completion = static_cast<Completion*>(data);
            const gboolean added = webkit_cookie_manager_add_cookie_finish(
                WEBKIT_COOKIE_MANAGER(source), result, nullptr);
            completion->pending->Finish(added != FALSE);
            delete completion;
          },
          new Completion{std::move(pending)});
    });
  }

  bool ClearCache() override {
    // Cached documents, images and scripts in every form WebKit keeps them;
    // cookies, storage and the history stay.
    const auto types = static_cast<WebKitWebsiteDataTypes>(
        WEBKIT_WEBSITE_DATA_MEMORY_CACHE | WEBKIT_WEBSITE_DATA_DISK_CACHE |
        WEBKIT_WEBSITE_DATA_OFFLINE_APPLICATION_CACHE | WEBKIT_WEBSITE_DATA_DOM_CACHE |
        WEBKIT_WEBSITE_DATA_SERVICE_WORKER_REGISTRATIONS);
    WebKitWebsiteDataManager* manager = manager_;
    return RunAndWait(uiThread_, [manager, types](std::shared_ptr<Pending> pending) {
      webkit_website_data_manager_clear(
          manager, types, 0, nullptr,
          [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* completion = static_cast<Completion*>(data);
            const gboolean cleared = webkit_website_data_manager_clear_finish(
                WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
            completion->pending->Finish(cleared != FALSE);
            delete completion;
          },
          new Completion{std::move(pending)});
    });
  }

 private:
  WebKitWebsiteDataManager* manager_;
  std::thread::id uiThread_;
};

}  // namespace

std::unique_ptr<WebStore> CreateWebStore(WebKitWebsiteDataManager* manager) {
  return std::make_unique<GtkWebStore>(manager);
}

}  // namespace platform::gtk
