// Shared pieces of the WebKit tests: a loopback page server, a form window
// with a GTK container for the page, an owner that records web events, and
// a pump for the GLib main loop.
#pragma once

#include <gtk/gtk.h>
#include <httplib.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gtk/gtk_window_system.h"
#include "platform/gtk/web_engine_gtk.h"
#include "web/browser_view.h"

namespace webtest {

std::wstring Wide(const std::string& text);
std::string Narrow(const std::wstring& text);

struct Request {
  std::string method;
  std::string path;    // Path only.
  std::string target;  // Path and query.
  std::string body;
  std::string contentType;
  std::string cookie;
};

// cpp-httplib on 127.0.0.1, port chosen by the system; pages are addressed
// under the name localhost. `routes` may add handlers of a test's own; they
// come before the catch-all page.
class PageServer {
 public:
  using Routes = std::function<void(httplib::Server&)>;
  explicit PageServer(const Routes& routes = {});
  ~PageServer();
  int Port() const { return port_; }
  // "http://localhost:PORT" + path.
  std::string Url(const std::string& path) const;
  std::wstring WUrl(const std::string& path) const { return Wide(Url(path)); }
  std::vector<Request> Log() const;
  std::vector<Request> Requests(const std::string& path) const;
  // Query values of /report requests, oldest first.
  std::vector<std::string> Reports(const std::string& key) const;

 private:
  httplib::Server http_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<Request> log_;
};

// Runs the GLib main loop until `done` holds or `timeout` passes; true when
// it holds.
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(15));
void PumpFor(std::chrono::milliseconds time);

struct Event {
  unsigned code;
  std::wstring url;
  std::string postData;
  std::wstring title;
  bool gesture;  // The view's m_bUserGesture during the call.
};

struct Owner {
  int id = 0;
  CBrowserView* view = nullptr;
  std::vector<Event>* sharedLog = nullptr;  // Events of every owner, in order, when set.
  std::vector<Event> events;
  std::vector<int>* order = nullptr;

  void OnWebNotify(unsigned code, unsigned wparam, std::intptr_t lparam);
  int Count(unsigned code) const;
  bool Has(unsigned code) const { return Count(code) > 0; }
};

// The page engine on the GTK window system (which main() starts), with
// views placed in the form windows through the window layer, as in the
// launcher.
class Stage {
 public:
  explicit Stage(const std::string& dataFolder);
  ~Stage();
  platform::gtk::GtkWebEngine& Engine() { return *engine_; }

  // A visible form window of 800 x 600.
  platform::WindowHandle NewForm();
  void CloseForm(platform::WindowHandle form);

 private:
  std::unique_ptr<platform::gtk::GtkWebEngine> engine_;
};

// Runs a script in the page's main frame; clicks from it count as the
// user's.
void RunScript(CBrowserView& view, const std::string& script);

// A click of the first button at a screen point, through XTest: the input
// of a real user, as the X server delivers it.
void ClickScreen(int x, int y);

// Fills the private home before GTK starts: a download folder named in the
// user-dirs file, and a default handler for the scheme kHandedScheme, for
// mailto: and for HTML files that records each address handed to it in
// HandedOutLog(). Returns false when a file could not be written.
bool PrepareHome(const std::string& home);
inline constexpr char kHandedScheme[] = "kx-handed";
std::string HandedOutLog();

// The child-process part of the cookie test (see main.cpp).
int RunCookieChild(const std::string& mode, const std::string& dataFolder,
                   const std::string& baseUrl);

}  // namespace webtest
