/*
 * Drives CBrowserView with a real WebKit engine against a local page server, and checks both what
 * the view announces and what reaches the server. A fixture test creates the view's window,
 * navigates or runs a script in the page, and pumps the main loop until Owner has recorded the
 * awaited event. It then compares the recorded codes and addresses with the requests the server
 * saw. Page events come in through that loop, so waits go through PumpUntil and checks for silence
 * through PumpFor. The stage is shared by the whole suite, while server, form, view and event
 * record are fresh for each test. The last test needs no view and checks how a POST body is turned
 * into an HTML form.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/deployment.h"
#include "platform/gtk/web_post_form.h"
#include "platform/web_store.h"
#include "tests/support/temp_dir.h"
#include "tests/web/webkit/harness.h"

namespace {

using namespace std::chrono_literals;
using webtest::Owner;
using webtest::PumpFor;
using webtest::PumpUntil;

// The web processes started below this test process (behind their
// sandbox helpers), by process id.
std::set<pid_t> WebProcesses() {
  // Parents are kept for processes of any name, because the walk further down passes through
  // helpers that are not web processes themselves. It can start only when the scan is complete, as
  // a child may be listed before its parent.
  std::map<pid_t, pid_t> parents;
  std::map<pid_t, std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The process name in stat stands in parentheses and may itself hold spaces or parentheses, so
    // it runs from the first "(" to the last ")". For "12 (a) b) S 7" the name is "a) b", the
    // state S and the parent 7.
    const std::size_t open = stat.find('(');
    const std::size_t close = stat.rfind(')');
    // A process that ended between the listing and the read leaves an empty string here and is
    // passed over.
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    // A killed process keeps its entry as a zombie until its parent reaps it. Counting it would
    // make a crashed web process look alive.
    if (state == "Z") continue;
    const pid_t pid = std::atoi(name.c_str());
    parents[pid] = parent;
    names[pid] = stat.substr(open + 1, close - open - 1);
  }
  std::set<pid_t> found;
  for (const auto& [pid, name] : names) {
    // Linux cuts the name in stat to 15 characters, so "WebKitWebProcess", which has 16, shows up
    // without its last letter.
    if (name.rfind("WebKitWebProces", 0) != 0) continue;
    pid_t up = parents[pid];
    // Climbs until it meets this process, init or an unknown parent. The lookup yields 0 for a
    // process that is not in the map, which ends the loop. The limit of 16 steps ends it even if
    // process ids changed hands during the scan and the parents form a circle.
    for (int depth = 0; up > 1 && up != getpid() && depth < 16; ++depth) up = parents[up];
    if (up == getpid()) found.insert(pid);
  }
  return found;
}

class WebKitViewTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { stage_ = new webtest::Stage(kxtest::MakeTempDir("kx-web-data")); }
  static void TearDownTestSuite() {
    delete stage_;
    stage_ = nullptr;
  }

  // Makes the view object but not its window: a test calls CreateView when it is ready, so it can
  // set members or start child processes first.
  void SetUp() override {
    form_ = stage_->NewForm();
    view_ = std::make_unique<CBrowserView>();
    owner_.view = view_.get();
    // The page server is the deployment's web host: its pages may open
    // windows although it runs on this machine.
    hosts_.WebHost = L"localhost:" + std::to_wstring(server_.Port());
  }

  // The view goes before the form that holds its window, and before owner_, which the view's
  // handler list still points to.
  void TearDown() override {
    view_.reset();
    stage_->CloseForm(form_);
  }

  // The handler is added after Create, so whatever the view does while its window is being made is
  // not recorded. A failed ASSERT here leaves this helper only; the calling test runs on. The view
  // keeps a pointer to hosts_, which therefore has to outlive it.
  void CreateView(CBrowserView& view, Owner& owner) {
    owner.view = &view;
    ASSERT_NE(view.Create(L"about:blank", form_, {0, 0, 640, 480}), 0u);
    view.m_notify.AddHandler(&owner, &Owner::OnWebNotify);
    view.m_bBlockNewWindow = true;
    view.m_pDeployment = &hosts_;
  }
  void CreateView() { CreateView(*view_, owner_); }

  // Navigates and waits for the page's document completion.
  void Load(const std::string& path) {
    // Counting from the present number lets Load be called without clearing the record. With two
    // completions already recorded it waits for a third, so an old one cannot satisfy the wait.
    const int before = owner_.Count(WN_DOCUMENT_COMPLETE);
    ASSERT_TRUE(view_->Navigate(server_.WUrl(path), ""));
    ASSERT_TRUE(PumpUntil([&] { return owner_.Count(WN_DOCUMENT_COMPLETE) > before; }))
        << "no document completion for " << path;
  }

  // Title changes are dropped so that a test can compare the exact sequence of navigation events,
  // whether or not the page sets a title on the way.
  std::vector<unsigned> Codes(const Owner& owner) const {
    std::vector<unsigned> codes;
    for (const auto& e : owner.events) {
      if (e.code != WN_TITLE_CHANGE) codes.push_back(e.code);
    }
    return codes;
  }

  static int ToplevelCount() {
    GList* list = gtk_window_list_toplevels();
    // The list belongs to the caller but the windows in it belong to GTK, so the list alone is
    // freed.
    const int n = static_cast<int>(g_list_length(list));
    g_list_free(list);
    return n;
  }

  // The first event of `code` for `url`, once there is one.
  std::optional<webtest::Event> WaitFor(unsigned code, const std::wstring& url) {
    std::optional<webtest::Event> found;
    PumpUntil([&] {
      for (const auto& e : owner_.events) {
        if (e.code == code && e.url == url) found = e;
      }
      return found.has_value();
    });
    return found;
  }

  static webtest::Stage* stage_;
  webtest::PageServer server_;
  app::Deployment hosts_;
  platform::WindowHandle form_ = 0;
  // Reset in TearDown rather than left to the destructor: owner_ is declared after it and would
  // otherwise be destroyed first, while still registered as a handler.
  std::unique_ptr<CBrowserView> view_;
  Owner owner_;
};

webtest::Stage* WebKitViewTest::stage_ = nullptr;

TEST_F(WebKitViewTest, PlainNavigationAndAnExactFormPost) {
  CreateView();
  Load("/plain");
  EXPECT_EQ(Codes(owner_), (std::vector<unsigned>{WN_BEFORE_NAVIGATE, WN_NAVIGATE_COMPLETE,
                                                  WN_DOCUMENT_COMPLETE}));
  EXPECT_EQ(owner_.events[0].url, server_.WUrl("/plain"));
  EXPECT_EQ(view_->GetCurrentUrl(), server_.WUrl("/plain"));
  ASSERT_EQ(server_.Requests("/plain").size(), 1u);
  EXPECT_EQ(server_.Requests("/plain")[0].method, "GET");

  owner_.events.clear();
  ASSERT_TRUE(view_->Navigate(server_.WUrl("/form"), "a=1&b=2"));
  ASSERT_TRUE(PumpUntil([&] { return owner_.Has(WN_DOCUMENT_COMPLETE); }));
  const auto posts = server_.Requests("/form");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].method, "POST");
  EXPECT_EQ(posts[0].body, "a=1&b=2");
  // Three bytes, the "&" and three more make 7: no line end or terminating zero was sent along.
  EXPECT_EQ(posts[0].body.size(), 7u);
  EXPECT_EQ(posts[0].contentType, "application/x-www-form-urlencoded");
  // The announcement carried the body, and the page that submits it stayed unseen.
  EXPECT_EQ(Codes(owner_), (std::vector<unsigned>{WN_BEFORE_NAVIGATE, WN_NAVIGATE_COMPLETE,
                                                  WN_DOCUMENT_COMPLETE}));
  EXPECT_EQ(owner_.events[0].url, server_.WUrl("/form"));
  EXPECT_EQ(owner_.events[0].postData, "a=1&b=2");
  EXPECT_EQ(view_->m_strPostData, "a=1&b=2");
}

TEST_F(WebKitViewTest, AnExeAddressIsBlockedButItsUpperCaseFormIsNot) {
  CreateView();
  Load("/plain");
  owner_.events.clear();
  ASSERT_TRUE(view_->Navigate(server_.WUrl("/setup.exe"), ""));
  ASSERT_TRUE(PumpUntil([&] { return owner_.Has(WN_NAVIGATE_BLOCKED); }));
  // That something does not happen can only be seen by giving it time. A late announcement or
  // completion after the block would land in the record during this pause.
  PumpFor(300ms);
  EXPECT_EQ(Codes(owner_), (std::vector<unsigned>{WN_NAVIGATE_BLOCKED}));
  EXPECT_EQ(owner_.events[0].url, server_.WUrl("/setup.exe"));
  // The block comes before the transfer, so the server has not even seen a request.
  EXPECT_TRUE(server_.Requests("/setup.exe").empty());

  owner_.events.clear();
  // The check for the ending respects case: "/setup.exe" is stopped, while "/SETUP.EXE" loads like
  // an ordinary page and reaches the server.
  Load("/SETUP.EXE");
  EXPECT_EQ(Codes(owner_), (std::vector<unsigned>{WN_BEFORE_NAVIGATE, WN_NAVIGATE_COMPLETE,
                                                  WN_DOCUMENT_COMPLETE}));
  EXPECT_EQ(server_.Requests("/SETUP.EXE").size(), 1u);
}

TEST_F(WebKitViewTest, NewWindowsAreDivertedAndNeverOpened) {
  CreateView();
  Load("/popups");
  const int windows = ToplevelCount();
  struct Case {
    const char* name;
    std::string script;
    std::string path;  // Expected blocked path; empty for none.
  };
  // The first address leads to the same server as the deployment's host but is written
  // differently. The second has the right name but the wrong port. Both are refused, which shows
  // that host and port must match what hosts_ holds.
  const std::string local = "http://127.0.0.1:" + std::to_string(server_.Port());
  const std::string otherPort = "http://localhost:" + std::to_string(server_.Port() + 1);
  const Case cases[] = {
      {"target=_blank link", "document.getElementById('blank').click();", "/popup-a"},
      {"window.open", "window.open('" + server_.Url("/popup-b") + "');", "/popup-b"},
      {"this machine's address", "window.open('" + local + "/popup-c');", ""},
      {"this machine, not the deployment", "window.open('" + otherPort + "/popup-d');", ""},
      {"an empty window", "window.open();", ""},
      {"the blank page", "window.open('about:blank');", ""},
      {"a script window", "window.open('javascript:void(0)');", ""},
      {"a file", "window.open('file:///etc/passwd');", ""},
  };
  // A case with a path must report exactly one blocked address. A case without one must leave the
  // record empty, so it has no event to wait for and just sits out the 500 ms.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    owner_.events.clear();
    webtest::RunScript(*view_, c.script);
    if (!c.path.empty()) {
      ASSERT_TRUE(PumpUntil([&] { return owner_.Has(WN_NAVIGATE_BLOCKED); }));
    }
    PumpFor(500ms);
    if (c.path.empty()) {
      EXPECT_TRUE(owner_.events.empty());
    } else {
      EXPECT_EQ(Codes(owner_), (std::vector<unsigned>{WN_NAVIGATE_BLOCKED}));
      EXPECT_EQ(owner_.events[0].url, server_.WUrl(c.path));
    }
    EXPECT_EQ(ToplevelCount(), windows);
  }
  // A diverted address is reported to the owner but not fetched, so the server must not have seen
  // these pages.
  EXPECT_TRUE(server_.Requests("/popup-a").empty());
  EXPECT_TRUE(server_.Requests("/popup-b").empty());
  EXPECT_TRUE(server_.Requests("/popup-c").empty());
  // The page itself stayed, and the next navigation goes its ordinary way.
  EXPECT_EQ(view_->Page()->GetUrl(), server_.WUrl("/popups"));
  owner_.events.clear();
  webtest::RunScript(*view_, "location.href = '/plain?after';");
  ASSERT_TRUE(WaitFor(WN_DOCUMENT_COMPLETE, server_.WUrl("/plain?after")).has_value());
  // The diverted windows reset the record, so this page completes anew.
  EXPECT_EQ(Codes(owner_), (std::vector<unsigned>{WN_BEFORE_NAVIGATE, WN_NAVIGATE_COMPLETE,
                                                  WN_DOCUMENT_COMPLETE}));
}

TEST_F(WebKitViewTest, TheGestureFlagTellsTheUsersClickFromThePagesOwnDoing) {
  CreateView();
  // A page that moves on by itself.
  ASSERT_TRUE(view_->Navigate(server_.WUrl("/auto"), ""));
  // The first page is announced with the same code, so the wait has to name the address the page
  // moves on to.
  std::optional<webtest::Event> e = WaitFor(WN_BEFORE_NAVIGATE, server_.WUrl("/plain?auto"));
  ASSERT_TRUE(e.has_value());
  EXPECT_FALSE(e->gesture);
  // A frame that moves to a download address by itself: blocked, and no
  // gesture to open it outside with.
  ASSERT_TRUE(view_->Navigate(server_.WUrl("/frame-exe"), ""));
  e = WaitFor(WN_NAVIGATE_BLOCKED, server_.WUrl("/tool.exe"));
  ASSERT_TRUE(e.has_value());
  EXPECT_FALSE(e->gesture);

  // The player's own clicks, on a link and on a link to a new window.
  const platform::Point origin = platform::Windows().ClientToScreen(form_, {0, 0});
  struct Click {
    platform::Point at;
    unsigned code;
    std::string path;
  };
  const Click clicks[] = {{{200, 130}, WN_BEFORE_NAVIGATE, "/plain?clicked"},
                          {{200, 280}, WN_NAVIGATE_BLOCKED, "/popup-w"}};
  for (const Click& click : clicks) {
    SCOPED_TRACE(click.path);
    // Loaded again for both clicks, since the first one leads away from the page.
    Load("/click");
    // Let the page draw before it is clicked.
    PumpFor(300ms);
    webtest::ClickScreen(origin.x + click.at.x, origin.y + click.at.y);
    e = WaitFor(click.code, server_.WUrl(click.path));
    ASSERT_TRUE(e.has_value());
    EXPECT_TRUE(e->gesture);
  }
}

TEST_F(WebKitViewTest, ScriptAndBlankAddressesAreNotAnnounced) {
  CreateView();
  // Starts from a POST so that there is a body to lose: following a script or blank link must
  // leave both the current address and m_strPostData as they were.
  ASSERT_TRUE(view_->Navigate(server_.WUrl("/form"), "k=v"));
  ASSERT_TRUE(PumpUntil([&] { return owner_.Has(WN_DOCUMENT_COMPLETE); }));
  owner_.events.clear();
  for (const char* link : {"js", "ab"}) {
    SCOPED_TRACE(link);
    webtest::RunScript(*view_, std::string("document.getElementById('") + link + "').click();");
    PumpFor(500ms);
    EXPECT_EQ(owner_.Count(WN_BEFORE_NAVIGATE), 0);
    EXPECT_EQ(owner_.Count(WN_NAVIGATE_BLOCKED), 0);
    EXPECT_EQ(view_->GetCurrentUrl(), server_.WUrl("/form"));
    EXPECT_EQ(view_->m_strPostData, "k=v");
  }
}

TEST_F(WebKitViewTest, TheRecordWaitsPastTheBlankPageAndInnerFramesHaveNoScrollBars) {
  CreateView();
  ASSERT_TRUE(view_->Navigate(L"about:blank", ""));
  ASSERT_TRUE(PumpUntil([&] { return view_->Page()->GetUrl() == L"about:blank"; }));
  PumpFor(300ms);
  EXPECT_TRUE(owner_.events.empty());
  // The blank page has loaded, yet the navigation still counts as pending, so the next real page
  // is the one whose completion gets reported.
  EXPECT_TRUE(view_->m_bNavigatePending);

  // The page moves on by itself: that completion is the one reported.
  // A script run while the blank page's document is still being replaced
  // is lost, so it is run again until the page asks for the next one.
  bool asked = false;
  for (int attempt = 0; attempt < 15 && !asked; ++attempt) {
    webtest::RunScript(*view_, "location.href = '" + server_.Url("/frames") + "';");
    // Up to 15 tries of one second each. The request at the server is the proof that the script
    // ran, because a lost script gives no sign of its own.
    asked = PumpUntil([&] { return !server_.Requests("/frames").empty(); }, 1s);
  }
  ASSERT_TRUE(asked);
  // The two frames measure themselves and report to the server in no fixed order, so the wait
  // covers both reports as well as the completion.
  ASSERT_TRUE(PumpUntil([&] {
    return owner_.Has(WN_DOCUMENT_COMPLETE) && server_.Reports("inner").size() == 1 &&
           server_.Reports("top").size() == 1;
  }));
  PumpFor(300ms);
  // The inner frame's navigation is announced like any other; its load
  // sends no document completion.
  EXPECT_EQ(Codes(owner_), (std::vector<unsigned>{WN_BEFORE_NAVIGATE, WN_NAVIGATE_COMPLETE,
                                                  WN_BEFORE_NAVIGATE, WN_DOCUMENT_COMPLETE}));
  std::vector<std::wstring> announced;
  for (const auto& e : owner_.events) {
    if (e.code == WN_BEFORE_NAVIGATE) announced.push_back(e.url);
  }
  EXPECT_EQ(announced,
            (std::vector<std::wstring>{server_.WUrl("/frames"), server_.WUrl("/inner")}));
  EXPECT_EQ(server_.Reports("top")[0], "0");
  EXPECT_EQ(server_.Reports("inner")[0], "0");

  // The same page in a view that keeps its scroll bars shows them, so the
  // measurement above can see a scroll bar where there is one.
  CBrowserView plain;
  Owner plainOwner;
  plain.m_bNoScroll = false;
  CreateView(plain, plainOwner);
  ASSERT_TRUE(plain.Navigate(server_.WUrl("/frames"), ""));
  // The server keeps the reports of the first view, so the second view's are the ones at index 1.
  ASSERT_TRUE(PumpUntil([&] { return server_.Reports("inner").size() == 2; }));
  ASSERT_TRUE(PumpUntil([&] { return server_.Reports("top").size() == 2; }));
  EXPECT_NE(server_.Reports("top")[1], "0");
  EXPECT_NE(server_.Reports("inner")[1], "0");
}

TEST_F(WebKitViewTest, ARefusedConnectionIsAnErrorWithoutAnErrorPageAndAStopIsNothing) {
  CreateView();
  Load("/plain");
  // A port that nothing listens on.
  const int sock = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  // The port stays zero, which asks the system to pick a free one. getsockname then tells which it
  // was, and closing the socket leaves a port that refuses connections.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
  const int closedPort = ntohs(address.sin_port);
  close(sock);

  owner_.events.clear();
  const std::wstring refused = L"http://localhost:" + std::to_wstring(closedPort) + L"/";
  ASSERT_TRUE(view_->Navigate(refused, ""));
  ASSERT_TRUE(PumpUntil([&] { return owner_.Has(WN_NAVIGATE_ERROR); }));
  PumpFor(500ms);
  EXPECT_EQ(Codes(owner_), (std::vector<unsigned>{WN_BEFORE_NAVIGATE, WN_NAVIGATE_ERROR}));
  EXPECT_EQ(owner_.events[1].url, refused);
  // The old page is still there: no error page replaced it.
  EXPECT_EQ(view_->Page()->GetUrl(), server_.WUrl("/plain"));
  WebKitWebView* widget = platform::gtk::WebViewWidget(*view_->Page());
  EXPECT_STREQ(webkit_web_view_get_title(widget), "Plain");

  owner_.events.clear();
  ASSERT_TRUE(view_->Navigate(server_.WUrl("/slow"), ""));
  ASSERT_TRUE(PumpUntil([&] { return owner_.Has(WN_BEFORE_NAVIGATE); }));
  PumpFor(300ms);
  view_->Page()->Stop();
  // Three seconds of silence after the stop: an error or completion that a stopped load still
  // produced would be recorded here and break the comparison below.
  PumpFor(3000ms);
  EXPECT_EQ(Codes(owner_), (std::vector<unsigned>{WN_BEFORE_NAVIGATE}));
}

TEST_F(WebKitViewTest, TitlesReachEveryHandlerInRegistrationOrder) {
  CreateView();
  std::vector<int> order;
  std::vector<webtest::Event> shared;
  Owner second;
  second.id = 2;
  second.view = view_.get();
  second.order = &order;
  owner_.id = 1;
  owner_.order = &order;
  // Registered after owner_, so for one event owner_ must be called first. Both write their id
  // into the same vector, which shows the order across the two handlers.
  view_->m_notify.AddHandler(&second, &Owner::OnWebNotify);
  Load("/title");
  ASSERT_TRUE(PumpUntil([&] {
    for (const auto& e : owner_.events) {
      if (e.code == WN_TITLE_CHANGE && e.title == L"Two") return true;
    }
    return false;
  }));
  std::vector<std::wstring> titles;
  for (const auto& e : owner_.events) {
    if (e.code == WN_TITLE_CHANGE && !e.title.empty()) titles.push_back(e.title);
  }
  EXPECT_EQ(titles, (std::vector<std::wstring>{L"One", L"Two"}));
  ASSERT_EQ(second.events.size(), owner_.events.size());
  for (std::size_t i = 0; i < owner_.events.size(); ++i) {
    EXPECT_EQ(second.events[i].code, owner_.events[i].code);
    EXPECT_EQ(second.events[i].title, owner_.events[i].title);
  }
  // Two entries per event, one from each handler: three events must give 1, 2, 1, 2, 1, 2. Two
  // runs of the same id would mean that one handler got several events before the other got its
  // first.
  ASSERT_EQ(order.size(), 2 * owner_.events.size());
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i % 2 == 0 ? 1 : 2);
}

TEST_F(WebKitViewTest, ScriptDialogsStaySilentAndTheHostOffersNoDropOrMenu) {
  CreateView();
  Load("/dialogs");
  ASSERT_TRUE(PumpUntil([&] { return !server_.Reports("confirm").empty(); }));
  // The dialogs answer as if the user had cancelled them, so confirm gives false and prompt gives
  // null. The page reports both as text.
  EXPECT_EQ(server_.Reports("confirm")[0], "false");
  EXPECT_EQ(server_.Reports("prompt")[0], "null");

  WebKitWebView* widget = platform::gtk::WebViewWidget(*view_->Page());
  EXPECT_EQ(gtk_drag_dest_get_target_list(GTK_WIDGET(widget)), nullptr);
  gboolean handled = FALSE;
  WebKitContextMenu* menu = webkit_context_menu_new();
  GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
  // The signal is sent by hand, so no real click is needed. A handler that returns TRUE keeps
  // WebKit from showing its menu.
  g_signal_emit_by_name(widget, "context-menu", menu, event, nullptr, &handled);
  EXPECT_TRUE(handled);
  gdk_event_free(event);
  g_object_unref(menu);

  // Focus moves into the page when the view's window gets it.
  platform::Windows().SendMessage(view_->m_hWnd, platform::WM_SETFOCUS, 0, 0);
  EXPECT_TRUE(gtk_widget_is_focus(GTK_WIDGET(widget)));
}

TEST_F(WebKitViewTest, TheViewFollowsItsWindow) {
  CreateView();
  WebKitWebView* widget = platform::gtk::WebViewWidget(*view_->Page());
  ASSERT_TRUE(
      view_->SetWindowPos(platform::InsertAfter::None, 42, 24, 300, 200, platform::SWP_NOZORDER));
  // GTK hands out sizes in a later layout pass, so the new position is waited for, whereas
  // visibility changes at once and is checked directly.
  ASSERT_TRUE(PumpUntil(
      [&] {
        GtkAllocation a;
        gtk_widget_get_allocation(GTK_WIDGET(widget), &a);
        return a.x == 42 && a.y == 24 && a.width == 300 && a.height == 200;
      },
      3s));
  view_->ShowWindow(platform::SW_HIDE);
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(widget)));
  view_->ShowWindow(platform::SW_SHOW);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(widget)));
}

TEST_F(WebKitViewTest, ACookieSetInOneProcessIsSentByThePageInTheNext) {
  // Both children get the same data directory, and the first has exited before the second starts.
  // The cookies can therefore reach the second one only through what was stored there.
  const std::string data = kxtest::MakeTempDir("kx-web-cookies");
  auto runChild = [&](const char* mode) {
    gchar** env = g_get_environ();
    // g_environ_setenv may move the array, so its result has to replace the old pointer each time.
    env = g_environ_setenv(env, "KX_WEB_CHILD", mode, TRUE);
    env = g_environ_setenv(env, "KX_WEB_DATA", data.c_str(), TRUE);
    env = g_environ_setenv(env, "KX_WEB_URL", server_.Url("").c_str(), TRUE);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    gint status = -1;
    GError* error = nullptr;
    const gboolean spawned = g_spawn_sync(nullptr, argv, env, G_SPAWN_DEFAULT, nullptr, nullptr,
                                          nullptr, nullptr, &status, &error);
    g_strfreev(env);
    if (error != nullptr) g_error_free(error);
    // Both must hold: the child could be started, and it ended normally with exit code 0. A failed
    // check in the child thus fails the test here.
    return spawned && g_spawn_check_wait_status(status, nullptr);
  };
  ASSERT_TRUE(runChild("set"));
  ASSERT_TRUE(runChild("send"));
  const auto echoes = server_.Requests("/cookie-echo");
  ASSERT_EQ(echoes.size(), 1u);
  // Searched for rather than compared whole, since the order of cookies in the header is not what
  // is tested.
  EXPECT_NE(echoes[0].cookie.find("page=1"), std::string::npos) << echoes[0].cookie;
  EXPECT_NE(echoes[0].cookie.find("store=2"), std::string::npos) << echoes[0].cookie;
}

TEST_F(WebKitViewTest, TheCacheClearsFromAnyThreadAndKeepsCookies) {
  CreateView();
  ASSERT_TRUE(platform::GetWebStore()->SetCookie(server_.WUrl("/"), L"kept=3; Max-Age=600"));
  // A cookie with no name, as the downloader stores one.
  ASSERT_TRUE(platform::GetWebStore()->SetCookie(server_.WUrl("/"), L"nameless0123"));
  Load("/plain");
  std::atomic<bool> finished{false};
  bool cleared = false;
  std::thread worker([&] {
    cleared = platform::GetWebStore()->ClearCache();
    finished = true;
  });
  // The UI loop must keep running while the worker clears the cache, in case that work needs the
  // UI thread. Joining straight away could leave the two waiting for each other.
  const bool done = PumpUntil([&] { return finished.load(); });
  worker.join();
  ASSERT_TRUE(done);
  EXPECT_TRUE(cleared);
  EXPECT_TRUE(platform::GetWebStore()->ClearCache());  // And from the UI thread.
  Load("/cookie-echo");
  ASSERT_FALSE(server_.Requests("/cookie-echo").empty());
  const std::string sent = server_.Requests("/cookie-echo").back().cookie;
  EXPECT_NE(sent.find("kept=3"), std::string::npos) << sent;
  EXPECT_NE(sent.find("nameless0123"), std::string::npos) << sent;
  EXPECT_FALSE(platform::GetWebStore()->SetCookie(L"not an address", L"a=b"));
}

// The address is a wide string so that it can also carry values that are not valid characters.
struct BadAddress {
  const char* name;
  std::wstring url;
  bool handed;  // Whether the view passes it to the engine at all.
};

TEST_F(WebKitViewTest, BadAddressesAreDecidedByThePolicyWithoutHangingTheView) {
  CreateView();
  Load("/plain");
  std::wstring invalid = server_.WUrl("/bad-");
  // A lone surrogate, then a value just past the last code point, 0x10FFFF. Neither has a valid
  // UTF-8 form, so the view has to cope when it converts the address for the engine.
  invalid += static_cast<wchar_t>(0xD800);
  invalid += static_cast<wchar_t>(0x110000);
  const BadAddress cases[] = {
      {"100,000 characters", server_.WUrl("/long?" + std::string(100000, 'a')), true},
      {"invalid code points", invalid, true},
      {"file", L"file:///nonexistent/kx-web-test.html", false},
      {"data", L"data:text/html,<title>d</title>data", false},
      {"about", L"about:kx-unknown", false},
      {"script", L"javascript:document.title='x'", false},
      {"unknown scheme", L"kx-unknown-scheme:whatever", false},
      {"no scheme at all", L"not an address", false},
  };
  for (const BadAddress& c : cases) {
    SCOPED_TRACE(c.name);
    owner_.events.clear();
    const std::wstring shown = view_->Page()->GetUrl();
    ASSERT_EQ(view_->Navigate(c.url, ""), c.handed);
    if (!c.handed) {
      // Refused before it reached the engine: nothing loads, nothing is said.
      PumpFor(200ms);
      EXPECT_TRUE(owner_.events.empty());
      EXPECT_EQ(view_->Page()->GetUrl(), shown);
      continue;
    }
    // Each one is announced, then either completes or fails.
    EXPECT_TRUE(PumpUntil(
        [&] {
          return owner_.Has(WN_NAVIGATE_ERROR) || owner_.Has(WN_DOCUMENT_COMPLETE) ||
                 owner_.Has(WN_NAVIGATE_BLOCKED);
        },
        10s));
    // An address may be stopped without an announcement, so zero is allowed, but a second one
    // would mean the same navigation was reported twice.
    EXPECT_LE(owner_.Count(WN_BEFORE_NAVIGATE), 1);
  }
  // The view still works.
  owner_.events.clear();
  Load("/plain");
}

TEST_F(WebKitViewTest, EndlessWindowsAndEndlessScriptsDoNotHangTheUiThread) {
  CreateView();
  int ticks = 0;
  // A heartbeat on the UI thread. In 1500 ms it can beat about 150 times and in 1000 ms about 100,
  // so asking for more than 50 leaves room for a slow machine but still catches a blocked loop.
  const guint timer = g_timeout_add(
      10,
      [](gpointer data) -> gboolean {
        ++*static_cast<int*>(data);
        return G_SOURCE_CONTINUE;
      },
      &ticks);
  const int windows = ToplevelCount();
  Load("/window-loop");
  webtest::RunScript(*view_, "window.open('/popup-g');");
  ticks = 0;
  PumpFor(1500ms);
  EXPECT_GT(ticks, 50);
  EXPECT_EQ(ToplevelCount(), windows);
  // Only the one window asked for by a click gets through to the policy;
  // the engine drops those the page opens by itself.
  EXPECT_LE(owner_.Count(WN_NAVIGATE_BLOCKED), 1);
  for (const auto& e : owner_.events) {
    if (e.code == WN_NAVIGATE_BLOCKED) {
      EXPECT_NE(e.url.find(L"/popup-"), std::wstring::npos);
    }
  }

  owner_.events.clear();
  ASSERT_TRUE(view_->Navigate(server_.WUrl("/hang"), ""));
  // Waits for the page to be committed, not completed: a page stuck in its script cannot be
  // counted on to finish loading.
  ASSERT_TRUE(PumpUntil([&] { return owner_.Has(WN_NAVIGATE_COMPLETE); }));
  ticks = 0;
  PumpFor(1000ms);
  EXPECT_GT(ticks, 50);
  // The timer writes to a local variable, so it is removed before the test returns.
  g_source_remove(timer);
  // The looping page's process would outlive the test otherwise.
  webkit_web_view_terminate_web_process(platform::gtk::WebViewWidget(*view_->Page()));
}

TEST_F(WebKitViewTest, TheOwnerMayCloseItsWindowFromInsideAnEvent) {
  CreateView();
  Load("/plain");
  owner_.events.clear();
  // As a window does when the page asks to return to the login: it closes
  // while the view announces the navigation.
  CBrowserView* view = view_.get();
  struct Closer {
    CBrowserView* view;
    void OnWebNotify(unsigned code, unsigned, std::intptr_t) {
      if (code == WN_BEFORE_NAVIGATE) view->DestroyWindow();
    }
  } closer{view};
  // Added after owner_, so the announcement is recorded before the window goes. DestroyWindow ends
  // the window and the page while the object itself stays with view_, which lets the checks below
  // still read its members.
  view_->m_notify.AddHandler(&closer, &Closer::OnWebNotify);
  webtest::RunScript(*view_, "location.href = '/plain?wd_returnlogin=1';");
  ASSERT_TRUE(PumpUntil([&] { return owner_.Has(WN_BEFORE_NAVIGATE); }));
  PumpFor(500ms);
  EXPECT_EQ(view_->m_hWnd, 0u);
  EXPECT_EQ(view_->Page(), nullptr);
  EXPECT_EQ(Codes(owner_), (std::vector<unsigned>{WN_BEFORE_NAVIGATE}));
  // A view without a window turns a navigation down instead of failing on the missing page.
  EXPECT_FALSE(view_->Navigate(server_.WUrl("/plain"), ""));
}

TEST_F(WebKitViewTest, EveryViewSharesOneWebProcessAndReloadsWhenItCrashes) {
  // Processes left over from earlier tests are remembered, so that they are neither counted nor
  // killed below.
  const std::set<pid_t> before = WebProcesses();
  CreateView();
  Load("/plain?first");
  // A second view in a hidden window, as the login page lies behind the game.
  const platform::WindowHandle hidden = stage_->NewForm();
  CBrowserView second;
  Owner secondOwner;
  secondOwner.view = &second;
  ASSERT_NE(second.Create(L"about:blank", hidden, {0, 0, 320, 240}), 0u);
  second.m_notify.AddHandler(&secondOwner, &Owner::OnWebNotify);
  ASSERT_TRUE(second.Navigate(server_.WUrl("/plain?second"), ""));
  ASSERT_TRUE(PumpUntil([&] { return secondOwner.Has(WN_DOCUMENT_COMPLETE); }));
  platform::Windows().ShowWindow(hidden, platform::SW_HIDE);

  std::set<pid_t> serving;
  for (const pid_t pid : WebProcesses()) {
    if (!before.contains(pid)) serving.insert(pid);
  }
  ASSERT_EQ(serving.size(), 1u) << "the two pages run in more than one web process";

  // The page's document completes again once it is back (the engine may
  // take it from its cache).
  const auto loads = [](const Owner& owner) { return owner.Count(WN_DOCUMENT_COMPLETE); };
  // The processes are listed anew at each call, because a crashed one is replaced by another with
  // a new id.
  const auto killServing = [&] {
    for (const pid_t pid : WebProcesses()) {
      if (!before.contains(pid)) kill(pid, SIGKILL);
    }
  };
  for (int round = 1; round <= 3; ++round) {
    killServing();
    ASSERT_TRUE(PumpUntil([&] {
      // The first load counts as one, so after crash 1 both views must stand at 2 and after crash
      // 3 at 4. Waiting for both keeps the next kill from hitting a page that is still coming
      // back.
      return loads(owner_) == round + 1 && loads(secondOwner) == round + 1;
    })) << "the pages did not come back after crash "
        << round;
  }
  EXPECT_FALSE(owner_.Has(WN_NAVIGATE_ERROR));
  EXPECT_FALSE(secondOwner.Has(WN_NAVIGATE_ERROR));
  // The hidden page is really back, not only announced.
  EXPECT_TRUE(PumpUntil([&] {
    const char* title = webkit_web_view_get_title(platform::gtk::WebViewWidget(*second.Page()));
    return title != nullptr && std::string(title) == "Plain";
  }));
  EXPECT_EQ(owner_.events.back().url, server_.WUrl("/plain?first"));

  // A page that keeps crashing is given up: its owner hears of the failure
  // and nothing loads it again.
  killServing();
  EXPECT_TRUE(PumpUntil(
      [&] { return owner_.Has(WN_NAVIGATE_ERROR) && secondOwner.Has(WN_NAVIGATE_ERROR); }));
  PumpFor(500ms);
  // One load and three reloads make 4. The number must not grow after the fourth crash, when the
  // views have given up.
  EXPECT_EQ(loads(owner_), 4);
  EXPECT_EQ(loads(secondOwner), 4);

  // The owner's own navigation starts afresh in a new process.
  Load("/plain?again");
  // The second view's window is closed before the form that contains it.
  second.DestroyWindow();
  stage_->CloseForm(hidden);
}

TEST(PostFormTest, TheFormSerialisesBackToTheBody) {
  struct Case {
    std::string body;
    // Whether a browser that submits the form would send the body back byte for byte.
    bool exact;
  };
  // The inexact bodies would come back changed: "%7e" as "%7E", "solo" as "solo=", the doubled "&"
  // as a single one, and the lone line feed as "%0D%0A". "_charset_" is a field name that HTML
  // forms treat specially. The empty body has nothing to change and is exact.
  const Case cases[] = {
      {"a=1&b=2", true},
      {"name=J%C3%BCrgen+M&x=%2A-._", false},  // "*" is sent bare by a browser.
      {"name=J%C3%BCrgen+M&x=*-._", true},
      {"a=%7e", false},
      {"solo", false},
      {"a=1&&b=2", false},
      {"_charset_=x", false},
      {"t=%0A", false},
      {"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // The address holds a quote and angle brackets, which would end the attribute or open a tag if
    // they were not escaped in the markup.
    const auto form = platform::gtk::BuildPostForm("http://localhost/f?\"<x>", c.body);
    EXPECT_EQ(form.exact, c.exact);
    EXPECT_NE(form.html.find("action=\"http://localhost/f?&quot;&lt;x&gt;\""), std::string::npos);
  }
  // A space becomes "+", the separators "&" and "=" are escaped so that they stay part of the
  // text, and the two UTF-8 bytes of the umlaut are escaped one by one.
  EXPECT_EQ(platform::gtk::SerializeFormText("a b&=\xC3\xBC~"), "a+b%26%3D%C3%BC%7E");
}

}  // namespace
