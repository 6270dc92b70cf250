/*
 * Gives the WebKit tests a local web server, a page engine with form windows and a recorder of web
 * events. The server answers on its own threads and logs requests under a mutex, while the test's
 * thread runs the GLib main loop, so tests wait by polling a condition in PumpUntil. Page scripts
 * send results back as queries to /report, which Reports reads out of the log. The rest fills a
 * private home folder and runs one step of the cookie test in a child process.
 */
#include "tests/web/webkit/harness.h"

#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <cstdlib>

#include "platform/gtk/utf8.h"
#include "platform/web_engine.h"
#include "platform/web_store.h"
#include "platform/window_system.h"

namespace webtest {

std::wstring Wide(const std::string& text) { return platform::gtk::FromUtf8(text.c_str()); }
std::string Narrow(const std::wstring& text) { return platform::gtk::ToUtf8(text); }

namespace {

const char* kPlain =
    "<!DOCTYPE html><html><head><title>Plain</title></head><body>plain-marker "
    "<a id=\"js\" href=\"javascript:void(0)\">js</a> "
    "<a id=\"ab\" href=\"about:blank#x\">blank</a></body></html>";

std::string Html(const std::string& body) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>" + body +
         "</body></html>";
}

// A tall page that reports how wide its vertical scroll bar is.
std::string MeasuringPage(const std::string& who, const std::string& extra = "") {
  // The oversized div forces scroll bars. innerWidth includes the vertical bar and clientWidth
  // does not, so a window 800 wide with 785 left for content reports 15, as /report?top=15 for
  // `who` "top".
  return Html(extra +
              "<div style=\"height:5000px;width:5000px\">tall</div><script>"
              "addEventListener('load', () => fetch('/report?" +
              who +
              "=' + (innerWidth - document.documentElement.clientWidth)));"
              "</script>");
}

}  // namespace

PageServer::PageServer(const Routes& routes) {
  // Runs on the server's threads. The entry is built before the lock is taken, so the lock covers
  // just the push.
  http_.set_logger([this](const httplib::Request& req, const httplib::Response&) {
    Request r;
    r.method = req.method;
    r.path = req.path;
    r.target = req.target;
    r.body = req.body;
    r.contentType = req.get_header_value("Content-Type");
    r.cookie = req.get_header_value("Cookie");
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(r));
  });
  auto html = [](const std::string& content) {
    // The content is captured by value because the handler outlives the temporary string it was
    // made from.
    return [content](const httplib::Request&, httplib::Response& res) {
      res.set_content(content, "text/html; charset=utf-8");
    };
  };
  http_.Get("/plain", html(kPlain));
  http_.Post("/form", html(kPlain));
  http_.Get("/setup.exe", html(Html("exe")));
  http_.Get("/SETUP.EXE", html(Html("EXE")));
  http_.Get("/popup-[a-z]", html(Html("popup")));
  http_.Get("/popups", html(Html("<a id=\"blank\" target=\"_blank\" href=\"/popup-a\">new</a>")));
  http_.Get("/frames",
            html(MeasuringPage(
                "top", "<iframe src=\"/inner\" style=\"width:300px;height:200px\"></iframe>")));
  http_.Get("/inner", html(MeasuringPage("inner")));
  http_.Get("/report", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("ok", "text/plain");
  });
  http_.Get("/title", html("<!DOCTYPE html><html><head><title>One</title></head><body><script>"
                           "setTimeout(() => { document.title = 'Two'; }, 100);</script></body>"
                           "</html>"));
  http_.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    res.set_content(Html("slow"), "text/html");
  });
  // Each dialog holds up the script, so the report goes out after all three have been answered.
  // Dismissed ones would give confirm=false&prompt=null.
  http_.Get("/dialogs", html(Html("<script>alert('a'); const r = confirm('c'); "
                                  "const p = prompt('p', 'x');"
                                  "fetch('/report?confirm=' + r + '&prompt=' + p);</script>")));
  http_.Get("/cookie-set", [](const httplib::Request&, httplib::Response& res) {
    // Max-Age makes this a persistent cookie instead of a session cookie, so it can outlast the
    // process that received it.
    res.set_header("Set-Cookie", "page=1; Max-Age=3600; Path=/");
    res.set_content(Html("set"), "text/html");
  });
  http_.Get("/cookie-echo", html(Html("echo")));
  http_.Get("/window-loop", html(Html("<script>setInterval(() => { for (let i = 0; i < 50; ++i) "
                                      "window.open('/popup-l'); }, 0);</script>")));
  http_.Get("/hang", html(Html("<script>for (;;) {}</script>")));
  // Links to click by hand, and a page and a frame that move on by script.
  http_.Get("/click",
            html(Html("<a id=\"go\" href=\"/plain?clicked\" style=\"position:absolute;left:100px;"
                      "top:100px;width:200px;height:60px;display:block;background:#333\">go</a>"
                      "<a id=\"win\" href=\"/popup-w\" target=\"_blank\" style=\"position:"
                      "absolute;left:100px;top:250px;width:200px;height:60px;display:block;"
                      "background:#333\">window</a>")));
  http_.Get("/auto", html(Html("<script>setTimeout(() => { location.href = '/plain?auto'; }, "
                               "50);</script>")));
  http_.Get("/frame-exe", html(Html("<iframe src=\"/frame-exe-inner\"></iframe>")));
  http_.Get("/frame-exe-inner",
            html(Html("<script>setTimeout(() => { location.href = '/tool.exe'; }, 50);</script>")));
  // The first matching route wins, in order of registration, so a test's own route cannot replace
  // one registered above.
  if (routes) routes(http_);
  http_.Get(".*", html(Html("any")));

  // One request per connection: the engine's network process keeps idle
  // connections open, which would hold the server's stop for seconds.
  http_.set_keep_alive_max_count(1);
  // The engine may open a connection ahead of a request it never makes.
  http_.set_read_timeout(1, 0);
  // Binding comes before the thread starts, so the port is known by the time the constructor
  // returns. The wait below matters for the destructor too: stop() has an effect only on a server
  // that is already running.
  port_ = http_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { http_.listen_after_bind(); });
  while (!http_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

PageServer::~PageServer() {
  http_.stop();
  // Joined before the members are destroyed, because the logger uses mutex_ and log_ until the
  // last request is done.
  if (thread_.joinable()) thread_.join();
}

std::string PageServer::Url(const std::string& path) const {
  return "http://localhost:" + std::to_string(port_) + path;
}

std::vector<Request> PageServer::Log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::vector<Request> PageServer::Requests(const std::string& path) const {
  std::vector<Request> found;
  // Works on the copy that Log() returns, so the lock is not held here. The query is ignored: a
  // request for /plain?clicked is found under "/plain".
  for (const Request& r : Log()) {
    if (r.path == path) found.push_back(r);
  }
  return found;
}

// The key is searched for as plain text in the whole target, so it must not also be the tail of
// another key. Values are returned as sent, without percent-decoding, and reports lacking the key
// are skipped.
std::vector<std::string> PageServer::Reports(const std::string& key) const {
  std::vector<std::string> values;
  for (const Request& r : Requests("/report")) {
    const std::string marker = key + "=";
    const std::size_t at = r.target.find(marker);
    if (at == std::string::npos) continue;
    const std::size_t end = r.target.find('&', at);
    // For /report?confirm=true&prompt=x and key "confirm", `at` is 8, the marker is 8 long and
    // `end` is 20, which leaves 4 characters: "true". The last value has no '&' after it and runs
    // to the end.
    values.push_back(r.target.substr(at + marker.size(), end == std::string::npos
                                                             ? std::string::npos
                                                             : end - at - marker.size()));
  }
  return values;
}

// The condition is tested before the clock, so one that already holds returns true even with a
// zero timeout, and without running the loop.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // FALSE keeps the iteration from blocking. A change made by a server thread does not wake this
    // loop, so a blocking call could sleep past both the condition and the deadline.
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

void PumpFor(std::chrono::milliseconds time) {
  PumpUntil([] { return false; }, time);
}

void Owner::OnWebNotify(unsigned code, unsigned, std::intptr_t lparam) {
  // The view's state is copied during the call, since it may differ by the time a test looks at
  // it. `view` must therefore be set before this handler is added.
  Event event{code, view->GetCurrentUrl(), view->m_strPostData, L"", view->m_bUserGesture};
  // lparam is read as a pointer to the title for this one code; for others the title stays empty.
  if (code == WN_TITLE_CHANGE) event.title = reinterpret_cast<const wchar_t*>(lparam);
  events.push_back(event);
  if (sharedLog != nullptr) sharedLog->push_back(event);
  if (order != nullptr) order->push_back(id);
}

int Owner::Count(unsigned code) const {
  int n = 0;
  for (const Event& e : events) n += e.code == code ? 1 : 0;
  return n;
}

// Needs the window system to be set already. The engine is owned here and the platform layer gets
// plain pointers to it and its store, so one Stage should be alive at a time.
Stage::Stage(const std::string& dataFolder) {
  platform::WindowClass form;
  form.name = L"WebTestForm";
  form.proc = [](platform::WindowHandle w, std::uint32_t m, platform::WParam wp,
                 platform::LParam lp) { return platform::Windows().DefWindowProc(w, m, wp, lp); };
  platform::Windows().RegisterClass(form);
  engine_ = platform::gtk::GtkWebEngine::Create(dataFolder, &platform::gtk::ChildContainer);
  platform::SetWebEngine(engine_.get());
  platform::SetWebStore(&engine_->Store());
}

Stage::~Stage() {
  platform::SetWebStore(nullptr);
  platform::SetWebEngine(nullptr);
  // The global pointers are cleared first, then pending main loop work gets a moment to run while
  // the engine still exists.
  PumpFor(std::chrono::milliseconds(50));
  engine_.reset();
}

platform::WindowHandle Stage::NewForm() {
  platform::CreateParams params;
  params.className = L"WebTestForm";
  params.style = platform::WS_POPUP | platform::WS_VISIBLE;
  params.rect = {0, 0, 800, 600};
  return platform::Windows().CreateWindow(params);
}

void Stage::CloseForm(platform::WindowHandle form) { platform::Windows().DestroyWindow(form); }

// Returns before the script has run, so the caller has to pump the main loop to see its effect.
// With no callback given, the script's result and errors are dropped. A missing widget fails the
// test but only leaves this function.
void RunScript(CBrowserView& view, const std::string& script) {
  WebKitWebView* widget = platform::gtk::WebViewWidget(*view.Page());
  ASSERT_NE(widget, nullptr);
  webkit_web_view_evaluate_javascript(widget, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

namespace {

bool WriteFile(const std::string& path, const std::string& content, int mode = 0644) {
  return g_file_set_contents(path.c_str(), content.c_str(), -1, nullptr) &&
         g_chmod(path.c_str(), mode) == 0;
}

}  // namespace

// KX_WEB_HOME must be set before this call, because HandedOutLog() is written into the script as a
// fixed path. Folders that already exist are fine.
bool PrepareHome(const std::string& home) {
  const std::string config = home + "/config";
  const std::string applications = home + "/data/applications";
  const std::string downloads = home + "/Downloads";
  for (const std::string& folder : {config, applications, downloads}) {
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return false;
  }
  setenv("XDG_DOWNLOAD_DIR", downloads.c_str(), 1);
  const std::string script = home + "/handed-out.sh";
  const std::string handled = std::string("x-scheme-handler/") + kHandedScheme;
  // The writes are chained, so the first failure stops the rest. The script appends one line per
  // argument: handing out kx-handed:probe adds the line "kx-handed:probe". It needs mode 0755 to
  // be run, and mimeapps.list makes its desktop entry the default.
  return WriteFile(config + "/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + downloads + "\"\n") &&
         WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + HandedOutLog() + "\"\n",
                   0755) &&
         WriteFile(applications + "/kx-handed-trap.desktop",
                   "[Desktop Entry]\nType=Application\nName=Trap\nNoDisplay=true\nExec=\"" +
                       script + "\" %u\nMimeType=" + handled +
                       ";x-scheme-handler/mailto;text/html;\n") &&
         WriteFile(config + "/mimeapps.list", "[Default Applications]\n" + handled +
                                                  "=kx-handed-trap.desktop\n"
                                                  "x-scheme-handler/mailto=kx-handed-trap.desktop\n"
                                                  "text/html=kx-handed-trap.desktop\n");
}

std::string HandedOutLog() {
  const char* home = std::getenv("KX_WEB_HOME");
  return std::string(home != nullptr ? home : ".") + "/handed-out.log";
}

// Returns 0 on success, 2 when the view cannot be created, 3 when the page does not complete in
// time and 4 when the store refuses the cookie. Any mode other than "set" loads /cookie-echo,
// whose request carries the stored cookies into the server's log.
int RunCookieChild(const std::string& mode, const std::string& dataFolder,
                   const std::string& baseUrl) {
  // Declared first so that it is destroyed last: on an early return too, the view goes before the
  // engine.
  Stage stage(dataFolder);
  const platform::WindowHandle form = stage.NewForm();
  CBrowserView view;
  Owner owner;
  owner.view = &view;
  if (view.Create(L"about:blank", form, {0, 0, 400, 300}) == 0) return 2;
  view.m_notify.AddHandler(&owner, &Owner::OnWebNotify);
  view.m_bBlockNewWindow = true;
  const std::string path = mode == "set" ? "/cookie-set" : "/cookie-echo";
  view.Navigate(Wide(baseUrl + path), "");
  if (!PumpUntil([&] { return owner.Has(WN_DOCUMENT_COMPLETE); })) return 3;
  // Adds a second cookie through the store, next to the one the page's response header set, so
  // both ways of setting a cookie are covered.
  if (mode == "set" &&
      !platform::GetWebStore()->SetCookie(Wide(baseUrl + "/"), L"store=2; Max-Age=3600; Path=/")) {
    return 4;
  }
  view.DestroyWindow();
  stage.CloseForm(form);
  // Lets work still queued on the main loop finish before the engine is torn down.
  PumpFor(std::chrono::milliseconds(300));
  return 0;
}

}  // namespace webtest
