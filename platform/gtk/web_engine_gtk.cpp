#include "platform/gtk/web_engine_gtk.h"

#include <glib/gstdio.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/gtk/gtk_window_system.h"
#include "platform/gtk/utf8.h"
#include "platform/gtk/web_post_form.h"
#include "platform/gtk/web_store_gtk.h"

namespace platform::gtk {
namespace {

// Hides the scroll bars of every frame; the content still scrolls by wheel
// and keyboard.
constexpr char kNoScrollBars[] =
    "::-webkit-scrollbar { display: none !important; width: 0 !important; "
    "height: 0 !important; }";

// The address of the page that submits a form body (see web_post_form.h).
constexpr char kPostPage[] = "about:blank";

bool SchemeIs(const char* scheme, const char* name) {
  return scheme != nullptr && std::strcmp(scheme, name) == 0;
}

// What the owner may have the view load: web pages and the empty page. A
// local file, a script or a data address given to Navigate loads nothing.
bool OwnerMayLoad(const std::string& address) {
  const char* scheme = g_uri_peek_scheme(address.c_str());
  return SchemeIs(scheme, "http") || SchemeIs(scheme, "https") || address == "about:blank";
}

// What a page may navigate a frame to: web pages and the engine's in-page
// documents. Anything else (a local file, the engine's resources, an
// address another program would handle) is refused before the owner hears
// of it, so it can neither load nor be passed on.
bool PageMayLoad(const char* uri) {
  const char* scheme = uri != nullptr ? g_uri_peek_scheme(uri) : nullptr;
  for (const char* allowed : {"http", "https", "about", "data", "blob"}) {
    if (SchemeIs(scheme, allowed)) return true;
  }
  return false;
}

// Content-Disposition: attachment asks for the response to be saved, which
// the view never does.
bool IsAttachment(WebKitURIResponse* response) {
  SoupMessageHeaders* fields = webkit_uri_response_get_http_headers(response);
  if (fields == nullptr) return false;
  char* disposition = nullptr;
  const bool parsed = soup_message_headers_get_content_disposition(fields, &disposition, nullptr);
  const bool attachment =
      parsed && disposition != nullptr && g_ascii_strcasecmp(disposition, "attachment") == 0;
  g_free(disposition);
  return attachment;
}

// Nothing a page offers is ever saved: each download is stopped as soon as
// the engine starts it, before it has a destination, so it writes no byte
// and no file of the same name is touched.
gboolean RefuseDestination(WebKitDownload* download, gchar*, gpointer) {
  webkit_download_cancel(download);
  // Handled, with no destination set.
  return TRUE;
}

void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  // Should the engine still ask where to save, it is given nowhere.
  g_signal_connect(download, "decide-destination", G_CALLBACK(RefuseDestination), nullptr);
  webkit_download_cancel(download);
}

void ApplyHeaders(WebKitURIRequest* request, const std::wstring& headers) {
  SoupMessageHeaders* fields = webkit_uri_request_get_http_headers(request);
  if (fields == nullptr) return;
  const std::string text = ToUtf8(headers);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos && colon > 0) {
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      soup_message_headers_replace(fields, line.substr(0, colon).c_str(), value.c_str());
    }
    start = end + 1;
  }
}

// How often a crashed page is loaded again before its owner hears of the
// failure, and the time after which an earlier crash no longer counts.
constexpr int kCrashReloads = 3;
constexpr gint64 kCrashWindowUs = 60 * G_USEC_PER_SEC;

// The live views of one engine, oldest first. A new view shares the web
// process of the oldest one, so the whole launcher runs one page process.
using LiveViews = std::vector<WebKitWebView*>;

class GtkWebView : public WebView {
 public:
  GtkWebView(WebKitWebContext* context, std::shared_ptr<LiveViews> live, WindowHandle parent,
             GtkWidget* container, const Rect& rect, WebEvents& events)
      : live_(std::move(live)),
        parent_(parent),
        windowLayer_(container == ChildContainer(parent)),
        container_(container),
        events_(events) {
    g_object_add_weak_pointer(G_OBJECT(container_), reinterpret_cast<gpointer*>(&container_));
    content_ = webkit_user_content_manager_new();
    // Each view keeps its own settings and style sheets; only the process
    // is shared.
    if (live_->empty()) {
      view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                           "user-content-manager", content_, nullptr));
    } else {
      view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", live_->front(),
                                           "user-content-manager", content_, nullptr));
    }
    g_object_ref_sink(view_);
    live_->push_back(view_);

    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // Windows a script opens without a click stay blocked by the engine, so
    // a page that opens windows in a loop cannot flood its owner.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

    g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    g_signal_connect(view_, "create", G_CALLBACK(OnCreate), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(OnLoadFailed), this);
    g_signal_connect(view_, "notify::title", G_CALLBACK(OnTitle), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(OnContextMenu), this);
    g_signal_connect(view_, "script-dialog", G_CALLBACK(OnScriptDialog), this);
    g_signal_connect(view_, "authenticate", G_CALLBACK(OnAuthenticate), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(OnTerminated), this);

    GtkWidget* widget = GTK_WIDGET(view_);
    if (windowLayer_) {
      // The window layer keeps the form's shape around its children.
      PlaceChild(parent_, widget, rect);
    } else if (GTK_IS_FIXED(container_)) {
      gtk_fixed_put(GTK_FIXED(container_), widget, rect.left, rect.top);
    } else {
      gtk_container_add(GTK_CONTAINER(container_), widget);
    }
    gtk_widget_set_size_request(widget, std::max(0, rect.Width()), std::max(0, rect.Height()));
    gtk_widget_show(widget);
  }

  ~GtkWebView() override {
    std::erase(*live_, view_);
    if (reloadSource_ != 0) g_source_remove(reloadSource_);
    g_signal_handlers_disconnect_by_data(view_, this);
    GtkWidget* widget = GTK_WIDGET(view_);
    if (container_ != nullptr) {
      if (windowLayer_) {
        RemoveChild(parent_, widget);
      } else if (gtk_widget_get_parent(widget) == container_) {
        gtk_container_remove(GTK_CONTAINER(container_), widget);
      }
      g_object_remove_weak_pointer(G_OBJECT(container_), reinterpret_cast<gpointer*>(&container_));
    }
    // The view may be dropped from inside one of its own signal handlers:
    // let go of it once that emission is over.
    g_idle_add(
        [](gpointer data) -> gboolean {
          g_object_unref(data);
          return G_SOURCE_REMOVE;
        },
        view_);
    g_object_unref(content_);
  }

  bool Navigate(const std::wstring& url, const std::string& postBody,
                const std::wstring& headers) override {
    const std::string address = ToUtf8(url);
    if (!OwnerMayLoad(address)) return false;
    postPageLoading_ = false;
    postBody_.clear();
    crashReloads_ = 0;
    if (postBody.empty()) {
      WebKitURIRequest* request = webkit_uri_request_new(address.c_str());
      ApplyHeaders(request, headers);
      webkit_web_view_load_request(view_, request);
      g_object_unref(request);
      return true;
    }
    const PostForm form = BuildPostForm(address, postBody);
    postBody_ = postBody;
    postPageLoading_ = true;
    webkit_web_view_load_html(view_, form.html.c_str(), kPostPage);
    return true;
  }

  std::wstring GetUrl() const override { return FromUtf8(webkit_web_view_get_uri(view_)); }
  void Reload() override { webkit_web_view_reload(view_); }
  void Stop() override { webkit_web_view_stop_loading(view_); }

  void Move(const Rect& rect) override {
    GtkWidget* widget = GTK_WIDGET(view_);
    if (windowLayer_ && container_ != nullptr) {
      PlaceChild(parent_, widget, rect);
      return;
    }
    if (container_ != nullptr && GTK_IS_FIXED(container_) &&
        gtk_widget_get_parent(widget) == container_) {
      gtk_fixed_move(GTK_FIXED(container_), widget, rect.left, rect.top);
    }
    gtk_widget_set_size_request(widget, std::max(0, rect.Width()), std::max(0, rect.Height()));
  }

  void Show(bool visible) override { gtk_widget_set_visible(GTK_WIDGET(view_), visible); }
  void Focus() override { gtk_widget_grab_focus(GTK_WIDGET(view_)); }
  void SetSilent(bool silent) override { silent_ = silent; }

  void SetDropTarget(bool accept) override {
    GtkWidget* widget = GTK_WIDGET(view_);
    if (!accept) {
      gtk_drag_dest_unset(widget);
      return;
    }
    gtk_drag_dest_set(
        widget, static_cast<GtkDestDefaults>(0), nullptr, 0,
        static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
    gtk_drag_dest_add_uri_targets(widget);
    gtk_drag_dest_add_text_targets(widget);
  }

  void HideScrollBars() override {
    if (scrollBarsHidden_) return;
    WebKitUserStyleSheet* sheet =
        webkit_user_style_sheet_new(kNoScrollBars, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                    WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content_, sheet);
    webkit_user_style_sheet_unref(sheet);
    scrollBarsHidden_ = true;
  }

  // GTK hands keyboard and mouse input for the page straight to the web
  // view widget; nothing of it passes through the launcher's message queue,
  // so there is nothing here to translate.
  bool TranslateInput(const Message&) override { return false; }

  WebKitWebView* Widget() const { return view_; }

 private:
  WebFrame MainFrame() const { return reinterpret_cast<WebFrame>(view_); }

  // Each handler below gathers what it needs before calling the owner: the
  // owner may destroy this view from inside the call, so `self` is not
  // touched after it.

  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = webkit_uri_request_get_uri(request);
        if (!PageMayLoad(uri)) {
          webkit_policy_decision_ignore(decision);
          return TRUE;
        }
        const char* method = webkit_uri_request_get_http_method(request);
        const bool post = method != nullptr && std::strcmp(method, "POST") == 0;
        std::string body;
        if (self->postPageLoading_) {
          if (!post && uri != nullptr && std::strcmp(uri, kPostPage) == 0) {
            webkit_policy_decision_use(decision);
            return TRUE;
          }
          // The first other navigation ends the post page: its form's POST
          // carries the body, anything else (the page was left) does not.
          if (post) body = std::move(self->postBody_);
          self->postBody_.clear();
          self->postPageLoading_ = false;
        }
        const bool gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
        g_object_ref(decision);
        const bool cancel = self->events_.OnBeforeNavigate(FromUtf8(uri), body, gesture);
        if (cancel) {
          webkit_policy_decision_ignore(decision);
        } else {
          webkit_policy_decision_use(decision);
        }
        g_object_unref(decision);
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const std::wstring url =
            FromUtf8(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
        const bool gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
        // The engine never opens a window; the owner hears of the request.
        webkit_policy_decision_ignore(decision);
        self->events_.OnNewWindow(url, gesture);
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        // Nothing is ever downloaded: what the view cannot show, or is
        // asked to save, is dropped.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (webkit_response_policy_decision_is_mime_type_supported(response) &&
            !IsAttachment(webkit_response_policy_decision_get_response(response))) {
          webkit_policy_decision_use(decision);
        } else {
          webkit_policy_decision_ignore(decision);
        }
        return TRUE;
      }
    }
    return FALSE;
  }

  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    const std::wstring url =
        FromUtf8(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    self->events_.OnNewWindow(url, webkit_navigation_action_is_user_gesture(action) != FALSE);
    return nullptr;
  }

  bool IsPostPage(const char* uri) const {
    return postPageLoading_ && uri != nullptr && std::strcmp(uri, kPostPage) == 0;
  }

  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    switch (event) {
      case WEBKIT_LOAD_STARTED:
        self->loadFailed_ = false;
        return;
      case WEBKIT_LOAD_COMMITTED:
        if (self->IsPostPage(uri)) return;
        self->events_.OnLoadCommitted(self->MainFrame(), FromUtf8(uri));
        return;
      case WEBKIT_LOAD_FINISHED:
        // A failed load ends with a finish too; it was reported as failed.
        if (self->loadFailed_ || self->IsPostPage(uri)) return;
        self->events_.OnLoadFinished(self->MainFrame(), FromUtf8(uri));
        return;
      case WEBKIT_LOAD_REDIRECTED:
        return;
    }
  }

  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                               gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    self->loadFailed_ = true;
    const bool aborted =
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
    if (!self->IsPostPage(uri)) {
      self->events_.OnLoadFailed(self->MainFrame(), FromUtf8(uri),
                                 aborted ? WebLoadStatus::Aborted : WebLoadStatus::Failed);
    }
    // Handled: the engine never shows its own error page.
    return TRUE;
  }

  static void OnTitle(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    if (self->postPageLoading_) return;
    self->events_.OnTitleChanged(FromUtf8(webkit_web_view_get_title(self->view_)));
  }

  static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                gpointer) {
    return TRUE;
  }

  static gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    const auto* self = static_cast<GtkWebView*>(data);
    if (!self->silent_) return FALSE;
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
      case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
        break;
      case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        // A page never keeps the launcher from moving on.
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        break;
      default:
        break;
    }
    return TRUE;
  }

  static gboolean OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request,
                                 gpointer data) {
    const auto* self = static_cast<GtkWebView*>(data);
    if (!self->silent_) return FALSE;
    webkit_authentication_request_cancel(request);
    return TRUE;
  }

  // All views share one web process, so a crash takes every page down at
  // once: each view loads its page again, the hidden ones too. A page that
  // keeps crashing is given up after a few tries and reported as failed.
  static void OnTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                           gpointer data) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    auto* self = static_cast<GtkWebView*>(data);
    const gint64 now = g_get_monotonic_time();
    if (self->crashReloads_ > 0 && now - self->lastCrash_ > kCrashWindowUs) self->crashReloads_ = 0;
    self->lastCrash_ = now;
    // A form body is the owner's to send again, not the engine's.
    if (!self->postPageLoading_ && self->crashReloads_ < kCrashReloads) {
      ++self->crashReloads_;
      // The engine is still taking the dead process down when it reports
      // it; the page loads again once that is over.
      if (self->reloadSource_ == 0) self->reloadSource_ = g_idle_add(ReloadAfterCrash, self);
      return;
    }
    // The page is gone: to its owner that is a failed load.
    self->events_.OnLoadFailed(self->MainFrame(), FromUtf8(webkit_web_view_get_uri(view)),
                               WebLoadStatus::Failed);
  }

  static gboolean ReloadAfterCrash(gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    self->reloadSource_ = 0;
    webkit_web_view_reload(self->view_);
    return G_SOURCE_REMOVE;
  }

  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::shared_ptr<LiveViews> live_;
  WindowHandle parent_;
  // Placed through the window layer (a form window's own container) rather
  // than straight into a container of the caller's.
  bool windowLayer_;
  GtkWidget* container_;  // Weak: cleared when the container goes.
  WebEvents& events_;
  bool silent_ = false;
  bool scrollBarsHidden_ = false;
  bool loadFailed_ = false;
  // Reloads after crashes of the web process, the latest at `lastCrash_`
  // (monotonic microseconds).
  int crashReloads_ = 0;
  gint64 lastCrash_ = 0;
  guint reloadSource_ = 0;
  // The page that submits a form body is loading; its own events are not
  // reported, and the POST it makes carries `postBody_`.
  bool postPageLoading_ = false;
  std::string postBody_;
};

class GtkWebEngineImpl : public GtkWebEngine {
 public:
  GtkWebEngineImpl(const std::string& dataFolder, ContainerLookup container)
      : container_(std::move(container)) {
    std::string base = dataFolder;
    if (!base.empty() && base.back() != '/') base.push_back('/');
    const std::string data = base + "WebKit";
    const std::string cache = base + "WebKit/Cache";
    g_mkdir_with_parents(cache.c_str(), 0700);
    manager_ = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                               "base-cache-directory", cache.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(manager_);
    webkit_web_context_set_sandbox_enabled(context_, TRUE);
    g_signal_connect(context_, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);
    // Cookies on disk, so a sign-in survives a restart.
    const std::string cookies = data + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(manager_), cookies.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    store_ = CreateWebStore(manager_);
  }

  ~GtkWebEngineImpl() override {
    store_.reset();
    g_object_unref(context_);
    g_object_unref(manager_);
  }

  std::unique_ptr<WebView> CreateView(WindowHandle parent, const Rect& rect,
                                      WebEvents& events) override {
    GtkWidget* container = container_ ? container_(parent) : nullptr;
    if (container == nullptr || !GTK_IS_CONTAINER(container)) return nullptr;
    return std::make_unique<GtkWebView>(context_, live_, parent, container, rect, events);
  }

  WebStore& Store() override { return *store_; }
  WebKitWebContext* Context() override { return context_; }

 private:
  ContainerLookup container_;
  // Shared with the views, which may outlive the engine.
  std::shared_ptr<LiveViews> live_ = std::make_shared<LiveViews>();
  WebKitWebsiteDataManager* manager_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  std::unique_ptr<WebStore> store_;
};

}  // namespace

std::unique_ptr<GtkWebEngine> GtkWebEngine::Create(const std::string& dataFolder,
                                                   ContainerLookup container) {
  return std::make_unique<GtkWebEngineImpl>(dataFolder, std::move(container));
}

WebKitWebView* WebViewWidget(WebView& view) {
  auto* gtkView = dynamic_cast<GtkWebView*>(&view);
  return gtkView != nullptr ? gtkView->Widget() : nullptr;
}

}  // namespace platform::gtk
