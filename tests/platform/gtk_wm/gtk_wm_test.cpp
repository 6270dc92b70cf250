// The GTK window system under a window manager (openbox on a private Xvfb):
// the paths a real desktop takes, where the window manager runs the move
// loop, keeps the window states and owns the show-desktop toggle.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/gtk/gtk_window_system.h"

// Xlib after GoogleTest: its macros (None, Bool) would break GoogleTest's names.
#include <gdk/gdkx.h>

#include "tests/platform/x_user.h"
#include "tests/support/private_home.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<WindowSystem> g_ws;
// Stays 0 until the window manager has been started, which tells TearDown whether there is a
// process to stop.
pid_t g_manager = 0;

class WindowManagerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // GTK and the window manager keep their files in a private home.
    kxtest::UsePrivateHome(kxtest::MakeTempDir("kx-platform"));
    // Writable arrays, because posix_spawnp takes its arguments as pointers to non-const
    // characters.
    char program[] = "openbox";
    char config[] = "--sm-disable";
    char* args[] = {program, config, nullptr};
    ASSERT_EQ(posix_spawnp(&g_manager, program, nullptr, nullptr, args, environ), 0);
    XUser x;
    bool running = false;
    // Polls for up to 5 s, 500 rounds of 10 ms, until the manager has announced itself on the root
    // window. The window system is created after that, so it finds a manager from the start.
    for (int i = 0; i < 500 && !running; ++i) {
      running = !x.Longs(0, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty();
      if (!running) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(running) << "openbox did not start";
    int argc = 0;
    char** argv = nullptr;
    g_ws = gtk::CreateWindowSystem(&argc, &argv);
    ASSERT_NE(g_ws, nullptr);
  }
  void TearDown() override {
    // The window system is closed while the manager still runs. The manager is a direct child, so
    // it is waited for after the signal.
    g_ws.reset();
    if (g_manager != 0) {
      kill(g_manager, SIGTERM);
      waitpid(g_manager, nullptr, 0);
    }
  }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new WindowManagerEnvironment);

::Window Xid(WindowHandle window) {
  // Gives the X window behind a handle, for asking the server directly. The widget must already
  // have its GDK window, so the tests call this after showing the window.
  return gdk_x11_window_get_xid(gtk_widget_get_window(gtk::TopLevelWidget(window)));
}

bool WaitFor(const std::function<bool()>& done, int ms = 3000) { return gtk::RunUntil(done, ms); }

class GtkWmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int serial = 0;
    className_ = L"WmTest" + std::to_wstring(++serial);
    WindowClass cls;
    cls.name = className_;
    // Each message is recorded first, then offered to the test's hook, and handled here only if
    // the hook returns no value. The lambda captures the fixture, so its windows must not outlive
    // the test.
    cls.proc = [this](WindowHandle w, std::uint32_t m, WParam wp, LParam lp) -> LResult {
      messages_.push_back({w, m, lp});
      if (hook_) {
        if (auto r = hook_(w, m, wp, lp)) return *r;
      }
      if (m == WM_PAINT) {
        const PaintTarget t = g_ws->BeginPaint(w);
        // Fills the whole target with one solid colour, so the window has real content to present.
        for (int y = 0; y < t.pixels.height; ++y) {
          for (int x = 0; x < t.pixels.width; ++x) t.pixels.Row(y)[x] = 0xFF305070u;
        }
        g_ws->EndPaint(w);
        return 0;
      }
      return g_ws->DefWindowProc(w, m, wp, lp);
    };
    ASSERT_TRUE(g_ws->RegisterClass(cls));
  }
  void TearDown() override {
    // Hooks capture locals of the test body, which no longer exist here. Destroying the windows
    // sends further messages, so the hook has to be dropped first.
    hook_ = nullptr;
    for (WindowHandle w : made_) g_ws->DestroyWindow(w);
    // Lets remaining events run out while the fixture that receives them still exists.
    gtk::RunUntil([] { return false; }, 50);
  }

  // Creates a window, notes it for TearDown, shows it and returns once the X server reports it
  // viewable. It asks the server over a connection of its own, so the result doesn't depend on
  // what the window system believes.
  WindowHandle MakeShown(Rect rect) {
    CreateParams p;
    p.className = className_;
    p.title = L"kx-wm-window";
    p.rect = rect;
    const WindowHandle w = g_ws->CreateWindow(p);
    made_.push_back(w);
    g_ws->ShowWindow(w, SW_SHOWNORMAL);
    XUser x;
    EXPECT_TRUE(WaitFor([&] {
      XWindowAttributes a;
      return XGetWindowAttributes(x.get(), Xid(w), &a) && a.map_state == IsViewable;
    }));
    // Being viewable doesn't mean the manager is done. The extra time lets its placing and
    // focusing settle before the test makes requests.
    gtk::RunUntil([] { return false; }, 300);
    return w;
  }

  struct Seen {
    WindowHandle window;
    std::uint32_t message;
    LParam lParam;
  };
  std::wstring className_;
  std::vector<WindowHandle> made_;
  // Holds messages from creation on, in order. It is written on the UI thread alone, so helper
  // threads must not read it.
  std::vector<Seen> messages_;
  // An empty optional means the message was not handled and takes the normal path; a value becomes
  // the procedure's result.
  std::function<std::optional<LResult>(WindowHandle, std::uint32_t, WParam, LParam)> hook_;
};

TEST_F(GtkWmTest, WindowManagerPlacesWindowsWhereAskedAndKeepsTheirStates) {
  const WindowHandle w = MakeShown({200, 150, 500, 350});
  XUser x;
  int px = 0;
  int py = 0;
  ::Window child = 0;
  // The manager may put the window into a frame, and its own coordinates would then be relative to
  // that frame. Translating its origin to the root gives the place on screen.
  XTranslateCoordinates(x.get(), Xid(w), DefaultRootWindow(x.get()), 0, 0, &px, &py, &child);
  EXPECT_EQ(px, 200);
  EXPECT_EQ(py, 150);
  g_ws->SetStyle(w, GWL_EXSTYLE, WS_EX_TOOLWINDOW);
  // The zeros are ignored because of the two flags; this changes the stacking state and nothing
  // else.
  g_ws->SetWindowPos(w, InsertAfter::TopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  // Reads the state list from the server on each call, as the manager changes it some time after
  // the request.
  const auto has = [&](const char* state) {
    const auto names = x.NetWmState(Xid(w));
    return std::find(names.begin(), names.end(), state) != names.end();
  };
  EXPECT_TRUE(
      WaitFor([&] { return has("_NET_WM_STATE_SKIP_TASKBAR") && has("_NET_WM_STATE_ABOVE"); }));
  g_ws->SetWindowPos(w, InsertAfter::NoTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_TRUE(WaitFor([&] { return !has("_NET_WM_STATE_ABOVE"); }));
  EXPECT_TRUE(g_ws->SetForegroundWindow(w));
  EXPECT_TRUE(WaitFor([&] {
    const auto active = x.Longs(0, "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return !active.empty() && static_cast<::Window>(active[0]) == Xid(w);
  }));
}

TEST_F(GtkWmTest, WindowParkedOffScreenShowsNothingUntilPlacedOnScreen) {
  const WindowHandle w = MakeShown({100, 100, 300, 200});
  g_ws->SetWindowPos(w, InsertAfter::Top, -2000, -2000, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
  XUser x;
  const auto mapState = [&] {
    XWindowAttributes a;
    // The -1 for a failed query matches none of X's map states, so it can't pass for unmapped.
    return XGetWindowAttributes(x.get(), Xid(w), &a) ? a.map_state : -1;
  };
  // The window manager would pull it back into view; it stays unmapped.
  EXPECT_TRUE(WaitFor([&] { return mapState() == IsUnmapped; }));
  // Leaves the manager time to interfere. After it the window must still count as visible to the
  // program, although it is not mapped.
  gtk::RunUntil([] { return false; }, 300);
  EXPECT_TRUE(g_ws->IsVisible(w));
  // The size of 200 by 100 is kept: -2000 + 200 is -1800 and -2000 + 100 is -1900. The later move
  // to 297, 120 likewise ends at 497, 220.
  EXPECT_EQ(g_ws->GetWindowRect(w), (Rect{-2000, -2000, -1800, -1900}));
  g_ws->SetWindowPos(w, InsertAfter::Top, 297, 120, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
  ASSERT_TRUE(WaitFor([&] { return mapState() == IsViewable; }));
  gtk::RunUntil([] { return false; }, 300);
  int px = 0;
  int py = 0;
  ::Window child = 0;
  XTranslateCoordinates(x.get(), Xid(w), DefaultRootWindow(x.get()), 0, 0, &px, &py, &child);
  EXPECT_EQ(px, 297);
  EXPECT_EQ(py, 120);
  EXPECT_EQ(g_ws->GetWindowRect(w), (Rect{297, 120, 497, 220}));
}

TEST_F(GtkWmTest, ShowingWithoutActivationLeavesTheFocusWhereItIs) {
  const WindowHandle a = MakeShown({100, 500, 300, 700});
  ASSERT_TRUE(g_ws->SetForegroundWindow(a));
  XUser x;
  const auto active = [&] {
    const auto values = x.Longs(0, "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return values.empty() ? 0 : static_cast<::Window>(values[0]);
  };
  // Activation is asynchronous, so the starting point is awaited; otherwise the check after
  // showing the second window would prove nothing.
  ASSERT_TRUE(WaitFor([&] { return active() == Xid(a); }));
  CreateParams p;
  p.className = className_;
  p.rect = {400, 500, 600, 700};
  const WindowHandle b = g_ws->CreateWindow(p);
  made_.push_back(b);
  g_ws->ShowWindow(b, SW_SHOWNA);
  // Waits a good while, because an unwanted activation could arrive late.
  gtk::RunUntil([] { return false; }, 700);
  EXPECT_EQ(active(), Xid(a));
  EXPECT_EQ(g_ws->GetForegroundWindow(), a);
  for (const Seen& s : messages_) {
    EXPECT_FALSE(s.window == b && s.message == WM_ACTIVATE);
  }
}

TEST_F(GtkWmTest, MoveLoopRunByTheWindowManagerReportsEveryMove) {
  const WindowHandle w = MakeShown({100, 100, 300, 250});
  bool loopEnded = false;
  hook_ = [&](WindowHandle win, std::uint32_t m, WParam, LParam) -> std::optional<LResult> {
    if (m == WM_LBUTTONDOWN) {
      // The call returns when the move loop is over, so the flag set behind it marks the end of
      // the whole move.
      g_ws->SendMessage(win, WM_SYSCOMMAND, SC_MOVE + 2, 0);
      loopEnded = true;
      return 0;
    }
    return std::nullopt;
  };
  // The pointer is driven from another thread because the UI thread is held inside the move loop.
  // The thread uses its own X connection and touches nothing of the fixture.
  std::thread hand([] {
    XUser user;
    user.MoveTo(120, 120);
    user.Button(1, true);
    std::this_thread::sleep_for(400ms);
    // The last step puts the pointer at 220, 180, which is 100 right and 60 down from the press.
    // The window therefore has to go from 100, 100 to 200, 160, and its far corner from 300, 250
    // to 400, 310.
    for (int step = 1; step <= 10; ++step) {
      user.MoveTo(120 + step * 10, 120 + step * 6);
      std::this_thread::sleep_for(30ms);
    }
    std::this_thread::sleep_for(200ms);
    user.Button(1, false);
  });
  const bool ended = WaitFor([&] { return loopEnded; }, 6000);
  // Joined before the assertion, since a failing one returns from the test and destroying a thread
  // that is still joinable ends the program.
  hand.join();
  ASSERT_TRUE(ended);
  ASSERT_TRUE(WaitFor([&] {
    return g_ws->GetWindowRect(w) == Rect{200, 160, 400, 310};
  })) << g_ws->GetWindowRect(w).left
      << "," << g_ws->GetWindowRect(w).top;
  bool moved = false;
  for (const Seen& s : messages_) {
    if (s.window == w && s.message == WM_MOVE && s.lParam == MakeLParam(200, 160)) moved = true;
  }
  EXPECT_TRUE(moved);
}

TEST_F(GtkWmTest, PressThatOnlyClicksKeepsTheMoveLoopFromTheWindowManager) {
  const WindowHandle w = MakeShown({100, 100, 300, 250});
  hook_ = [&](WindowHandle win, std::uint32_t m, WParam, LParam) -> std::optional<LResult> {
    if (m != WM_LBUTTONDOWN) return std::nullopt;
    g_ws->SendMessage(win, WM_SYSCOMMAND, SC_MOVE + 2, 0);
    return 0;
  };
  // Set by the helper thread and read by the test, hence atomic. The -1 means no grab was tried
  // and equals no result of XGrabKeyboard.
  std::atomic<int> keyboardGrab{-1};
  std::atomic<bool> done{false};
  std::thread hand([&] {
    XUser user;
    user.MoveTo(150, 150);
    user.Button(1, true);
    // Held, and moved less than the drag threshold: the window manager,
    // which takes the keyboard for a move of its own, was not asked yet.
    std::this_thread::sleep_for(300ms);
    user.MoveTo(153, 152);
    std::this_thread::sleep_for(300ms);
    // A successful grab shows that no other client holds the keyboard. It is given back at once,
    // and the sync makes the server process that before the button is released.
    keyboardGrab = XGrabKeyboard(user.get(), DefaultRootWindow(user.get()), False, GrabModeAsync,
                                 GrabModeAsync, CurrentTime);
    if (keyboardGrab == GrabSuccess) XUngrabKeyboard(user.get(), CurrentTime);
    XSync(user.get(), False);
    user.Button(1, false);
    // A double-click right after it still reaches the window.
    std::this_thread::sleep_for(100ms);
    user.Button(1, true);
    user.Button(1, false);
    std::this_thread::sleep_for(80ms);
    user.Button(1, true);
    user.Button(1, false);
    // Set last, so the wait can't end before the whole sequence of clicks has been sent, and the
    // search of the messages stays on the UI thread.
    done = true;
  });
  const auto doubleClicked = [&] {
    return std::any_of(messages_.begin(), messages_.end(), [&](const Seen& s) {
      return s.window == w && s.message == WM_LBUTTONDBLCLK;
    });
  };
  const bool seen = WaitFor([&] { return done && doubleClicked(); }, 6000);
  hand.join();
  EXPECT_EQ(keyboardGrab, GrabSuccess);
  EXPECT_TRUE(seen);
  // The pointer moved by 3 and 2 pixels while the button was held, yet the window must not have
  // followed.
  EXPECT_EQ(g_ws->GetWindowRect(w), (Rect{100, 100, 300, 250}));
}

// A synthetic configure notification of `window` at `rect` (root
// coordinates), sent on the window system's own connection, so the server
// delivers it right behind the requests the window system made before.
void ReportConfigure(::Window window, const Rect& rect) {
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  XEvent event{};
  event.xconfigure.type = ConfigureNotify;
  event.xconfigure.event = window;
  event.xconfigure.window = window;
  event.xconfigure.x = rect.left;
  event.xconfigure.y = rect.top;
  event.xconfigure.width = rect.Width();
  event.xconfigure.height = rect.Height();
  // Delivered to the clients that listen for structure changes of this window, which is how the
  // window system hears of a real configure too.
  XSendEvent(display, window, False, StructureNotifyMask, &event);
  // Without the flush the event could stay in Xlib's buffer while the test already waits for its
  // effect.
  XFlush(display);
}

TEST_F(GtkWmTest, ReportsOfBeforeARequestAreNotTakenForTheManagersDoing) {
  const WindowHandle w = MakeShown({100, 100, 300, 250});
  XUser x;
  // Where the server has the window, independent of the rectangle the window system remembers.
  const auto onScreen = [&] {
    int px = 0;
    int py = 0;
    ::Window child = 0;
    XWindowAttributes a;
    XGetWindowAttributes(x.get(), Xid(w), &a);
    XTranslateCoordinates(x.get(), Xid(w), DefaultRootWindow(x.get()), 0, 0, &px, &py, &child);
    return Rect{px, py, px + a.width, py + a.height};
  };
  struct Case {
    Rect asked;
    Rect reported;  // What a manager reports before it answers the request.
  };
  // The place before the request once more, as a manager that reports each
  // answer twice does; the new place at the old size, as one that moves
  // before it resizes does.
  for (const Case& c : {Case{{400, 300, 600, 450}, {100, 100, 300, 250}},
                        Case{{150, 120, 550, 420}, {150, 120, 350, 270}}}) {
    messages_.clear();
    g_ws->SetWindowPos(w, InsertAfter::Top, c.asked.left, c.asked.top, c.asked.Width(),
                       c.asked.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    // No loop runs between the request and this report, so the window system meets the report with
    // its request still open.
    ReportConfigure(Xid(w), c.reported);
    EXPECT_TRUE(WaitFor([&] { return onScreen() == c.asked; }));
    // Longer than a manager is given to answer.
    gtk::RunUntil([] { return false; }, 700);
    EXPECT_EQ(g_ws->GetWindowRect(w), c.asked);
    for (const Seen& s : messages_) {
      if (s.window != w) continue;
      if (s.message == WM_MOVE) {
        // A report taken at face value would show up here. In the first case it would bring a move
        // back to 100, 100; in the second, a size of 200 by 150 instead of 400 by 300.
        EXPECT_EQ(s.lParam, MakeLParam(c.asked.left, c.asked.top));
      }
      if (s.message == WM_SIZE) {
        EXPECT_EQ(s.lParam, MakeLParam(c.asked.Width(), c.asked.Height()));
      }
    }
  }
}

TEST_F(GtkWmTest, RequestTheManagerRefusesLeavesTheWindowWhereTheManagerHoldsIt) {
  const WindowHandle w = MakeShown({100, 100, 300, 250});
  XUser x;
  // Full screen, the manager keeps the window's place and size to itself.
  XEvent event{};
  // Asks the manager to add the full-screen state, in the form the window manager standard gives
  // for mapped windows: a client message about the window, sent to the root window.
  event.xclient.type = ClientMessage;
  event.xclient.window = Xid(w);
  event.xclient.message_type = XInternAtom(x.get(), "_NET_WM_STATE", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 1;
  event.xclient.data.l[1] =
      static_cast<long>(XInternAtom(x.get(), "_NET_WM_STATE_FULLSCREEN", False));
  event.xclient.data.l[3] = 2;
  XSendEvent(x.get(), DefaultRootWindow(x.get()), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XSync(x.get(), False);
  const Rect screen{0, 0, DisplayWidth(x.get(), 0), DisplayHeight(x.get(), 0)};
  // The full-screen state must be reached before the next request, or the manager would have no
  // reason to refuse it.
  ASSERT_TRUE(WaitFor([&] { return g_ws->GetWindowRect(w) == screen; }));
  g_ws->SetWindowPos(w, InsertAfter::Top, 300, 200, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_TRUE(WaitFor([&] { return g_ws->GetWindowRect(w) == screen; }));
  XWindowAttributes a;
  // Asks the server as well, so that the real window and the remembered rectangle are both shown
  // to be the full screen.
  XGetWindowAttributes(x.get(), Xid(w), &a);
  EXPECT_EQ(a.width, screen.Width());
  EXPECT_EQ(a.height, screen.Height());
}

TEST_F(GtkWmTest, ShowDesktopToggleGoesThroughTheWindowManager) {
  XUser x;
  ASSERT_TRUE(g_ws->ToggleDesktop());
  EXPECT_TRUE(WaitFor([&] {
    const auto showing = x.Longs(0, "_NET_SHOWING_DESKTOP", XA_CARDINAL);
    return !showing.empty() && showing[0] == 1;
  }));
  // The second toggle checks the way back and also leaves the desktop in its normal state for the
  // tests that follow.
  ASSERT_TRUE(g_ws->ToggleDesktop());
  EXPECT_TRUE(WaitFor([&] {
    const auto showing = x.Longs(0, "_NET_SHOWING_DESKTOP", XA_CARDINAL);
    return !showing.empty() && showing[0] == 0;
  }));
}

TEST_F(GtkWmTest, WorkAreaComesFromTheWindowManager) {
  XUser x;
  // The property holds x, y, width and height for each desktop, and the first four values are
  // those of the first one. Width and height are added to the origin to get a Rect: 0, 30, 1280,
  // 690 would become 0, 30, 1280, 720.
  const auto area = x.Longs(0, "_NET_WORKAREA", XA_CARDINAL);
  ASSERT_GE(area.size(), 4u);
  EXPECT_EQ(g_ws->GetWorkArea(),
            (Rect{static_cast<std::int32_t>(area[0]), static_cast<std::int32_t>(area[1]),
                  static_cast<std::int32_t>(area[0] + area[2]),
                  static_cast<std::int32_t>(area[1] + area[3])}));
}

}  // namespace
}  // namespace platform
