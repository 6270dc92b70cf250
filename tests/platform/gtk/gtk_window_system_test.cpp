// The GTK window system against a real X server (a private Xvfb with no
// window manager). Input comes from XTest on a connection of the test's
// own, as from the user; what the display shows is read back through Xlib.
#include "platform/gtk/gtk_window_system.h"

#include <gtest/gtest.h>

// Xlib after GoogleTest: its macros (None, Bool) would break GoogleTest's names.
#include <gdk/gdkx.h>

#include "res/resources.h"
#include "tests/platform/x_user.h"
#include "tests/support/private_home.h"
#include "tests/support/temp_dir.h"
// Xlib's macro would shadow InsertAfter::None.
#undef None

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <thread>
#include <vector>

namespace platform {
namespace {

using namespace std::chrono_literals;

// Shared by every test in the program: made once by GtkEnvironment before the first test and
// released after the last, so windows and classes of one test live in the same window system as
// those of the next.
std::unique_ptr<WindowSystem> g_ws;

class GtkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // GTK keeps its files in a private home, never in the real one.
    kxtest::UsePrivateHome(kxtest::MakeTempDir("kx-platform"));
    int argc = 0;
    char** argv = nullptr;
    g_ws = gtk::CreateWindowSystem(&argc, &argv);
    ASSERT_NE(g_ws, nullptr) << "no X display";
  }
  // Releases the window system while main is still running, rather than during static destruction.
  void TearDown() override { g_ws.reset(); }
};

// Registered during static initialisation, which is early enough for RUN_ALL_TESTS to call SetUp.
// GoogleTest owns the environment and deletes it; the constant exists to make the registration
// happen.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

::Window Xid(WindowHandle window) {
  // Gives 0 for a window without a top-level widget. The widget must already be realized, as GTK
  // has no GdkWindow for it before that.
  GtkWidget* top = gtk::TopLevelWidget(window);
  return top == nullptr ? 0 : gdk_x11_window_get_xid(gtk_widget_get_window(top));
}

// Waits by running the message loop on the calling thread. A plain sleep would leave X events and
// posted messages undelivered, so the awaited condition could not come true. The limit is in
// milliseconds, and tests read a false result as a timeout.
bool WaitFor(const std::function<bool()>& done, int ms = 3000) { return gtk::RunUntil(done, ms); }
// The predicate stays false, so the loop runs for the full time. Used where there is no single
// condition to wait for, such as letting a repaint or a new input shape reach the server.
void Pump(int ms) {
  gtk::RunUntil([] { return false; }, ms);
}

// One message as the window procedure received it. The thread flag is sampled inside the
// procedure, so it tells where the message was handled, not where it was posted.
struct Seen {
  WindowHandle window;
  std::uint32_t message;
  WParam wParam;
  LParam lParam;
  bool onUiThread;
};

// Gives each test a window class whose procedure logs every message to seen_, paints through
// painters_ and offers the rest to hook_. Tests create windows with Make, drive them with XUser as
// a separate X client, and look up the log with Of.
class GtkWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter makes a new class name for each test: GtkTest1, GtkTest2 and so on. Classes are
    // not unregistered in TearDown, and each procedure captures its own fixture, so a reused name
    // could lead to a fixture that is gone.
    static int serial = 0;
    className_ = L"GtkTest" + std::to_wstring(++serial);
    WindowClass cls;
    cls.name = className_;
    cls.proc = [this](WindowHandle w, std::uint32_t m, WParam wp, LParam lp) -> LResult {
      // Logged before anything else, so a message that the hook consumes still shows up in Of.
      seen_.push_back(Seen{w, m, wp, lp, g_ws->IsUiThread()});
      if (m == WM_PAINT) {
        // Fills the whole target, not just a damaged part. A window without a painter turns opaque
        // dark grey, 0xFF303030. This branch returns before the hook, so hooks do not see
        // WM_PAINT.
        const PaintTarget t = g_ws->BeginPaint(w);
        const auto painter = painters_.find(w);
        for (int y = 0; y < t.pixels.height; ++y) {
          for (int x = 0; x < t.pixels.width; ++x) {
            t.pixels.Row(y)[x] = painter != painters_.end() ? painter->second(x, y) : 0xFF303030u;
          }
        }
        g_ws->EndPaint(w);
        return 0;
      }
      if (hook_) {
        // A value from the hook ends the handling with that result; nullopt lets the message go on
        // to the default procedure.
        if (auto r = hook_(w, m, wp, lp)) return *r;
      }
      return g_ws->DefWindowProc(w, m, wp, lp);
    };
    ASSERT_TRUE(g_ws->RegisterClass(cls));
  }

  void TearDown() override {
    // Must come first: hooks capture locals of the test body by reference, and those are gone by
    // now, while destroying windows can still send messages through the procedure. The final pump
    // lets late events arrive while the fixture exists.
    hook_ = nullptr;
    for (WindowHandle w : made_) g_ws->DestroyWindow(w);
    Pump(50);
  }

  // Creates the window hidden and remembers it for TearDown. The rectangle is left, top, right,
  // bottom in screen coordinates, so {100, 100, 400, 300} is 300 wide and 200 high.
  WindowHandle Make(Rect rect, WindowHandle owner = 0) {
    CreateParams p;
    p.className = className_;
    p.title = L"kx-test-window";
    p.rect = rect;
    p.owner = owner;
    const WindowHandle w = g_ws->CreateWindow(p);
    made_.push_back(w);
    return w;
  }

  // Shows the windows without activating them, then asks the X server over a second connection
  // until each one is viewable. Mapping alone does not mean painted, so a further 150 ms lets the
  // first paint and the input shape follow before a test clicks.
  void ShowAndSettle(std::initializer_list<WindowHandle> windows) {
    for (WindowHandle w : windows) g_ws->ShowWindow(w, SW_SHOWNA);
    XUser x;
    ASSERT_TRUE(WaitFor([&] {
      for (WindowHandle w : windows) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(x.get(), Xid(w), &a) || a.map_state != IsViewable) return false;
      }
      return true;
    }));
    Pump(150);
  }

  // A window of 0 matches any window. The result holds copies in order of arrival, so it stays
  // valid after seen_.clear().
  std::vector<Seen> Of(std::uint32_t message, WindowHandle window = 0) const {
    std::vector<Seen> out;
    for (const Seen& s : seen_) {
      if (s.message == message && (window == 0 || s.window == window)) out.push_back(s);
    }
    return out;
  }

  std::wstring className_;
  std::vector<WindowHandle> made_;
  std::vector<Seen> seen_;
  // Pixel functions by window, taking x and y from the top left of the paint target and returning
  // 0xAARRGGBB. Replacing one has no effect on the screen until the next WM_PAINT.
  std::map<WindowHandle, std::function<std::uint32_t(int, int)>> painters_;
  std::function<std::optional<LResult>(WindowHandle, std::uint32_t, WParam, LParam)> hook_;
};

// The icon of a class is decoded once and every window of the class gets
// every size of it.
TEST_F(GtkWindowsTest, WindowsOfAClassShareItsIconInEverySize) {
  constexpr int kIcon = 151;
  const std::vector<int> sizes = res::IconSizes(kIcon);
  ASSERT_FALSE(sizes.empty());
  WindowClass cls;
  cls.name = className_ + L"Icon";
  cls.iconResource = kIcon;
  // Does not touch the fixture, so messages of these windows are not logged in seen_.
  cls.proc = [](WindowHandle w, std::uint32_t m, WParam wp, LParam lp) {
    return g_ws->DefWindowProc(w, m, wp, lp);
  };
  ASSERT_TRUE(g_ws->RegisterClass(cls));
  const auto iconsOf = [&] {
    CreateParams p;
    p.className = cls.name;
    p.rect = Rect{0, 0, 40, 30};
    const WindowHandle w = g_ws->CreateWindow(p);
    made_.push_back(w);
    std::vector<GdkPixbuf*> pixbufs;
    // The list belongs to the caller but the pixbufs in it belong to the window, hence g_list_free
    // without unreferencing the items. The pointers stay usable because the windows live until
    // TearDown.
    GList* list = gtk_window_get_icon_list(GTK_WINDOW(gtk::TopLevelWidget(w)));
    for (GList* item = list; item != nullptr; item = item->next) {
      pixbufs.push_back(GDK_PIXBUF(item->data));
    }
    g_list_free(list);
    return pixbufs;
  };
  const std::vector<GdkPixbuf*> first = iconsOf();
  ASSERT_EQ(first.size(), sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    EXPECT_EQ(gdk_pixbuf_get_width(first[i]), sizes[i]);
  }
  // Compares pointers, not pixels: it holds only if the second window was given the very same
  // pixbuf objects in the same order.
  EXPECT_EQ(iconsOf(), first);
}

TEST_F(GtkWindowsTest, WorkerPostsReachTheProcedureOnTheUiThreadInOrderAndQuitEndsTheLoop) {
  const WindowHandle w = Make({10, 10, 60, 60});
  ASSERT_NE(w, 0u);
  constexpr int kCount = 500;
  // Posts 500 numbered messages with a short pause at every fiftieth, so that posting and
  // dispatching overlap. The WM_USER + 2 at the end marks that all numbered ones are already
  // queued.
  std::thread worker([&] {
    for (int i = 0; i < kCount; ++i) {
      g_ws->PostMessage(w, WM_USER + 1, i, 0);
      if (i % 50 == 0) std::this_thread::sleep_for(1ms);
    }
    g_ws->PostMessage(w, WM_USER + 2, 0, 0);
  });
  g_ws->PostMessage(w, WM_USER + 3, 0, 0);
  std::vector<std::uint32_t> filtered;
  // Quits on the worker's last message. As posts keep their order, all 500 numbered messages have
  // been handled by then.
  hook_ = [&](WindowHandle, std::uint32_t m, WParam, LParam) -> std::optional<LResult> {
    if (m == WM_USER + 2) g_ws->PostQuitMessage(7);
    return std::nullopt;
  };
  // The filter sees a message before it is dispatched, and returning false lets it go on to the
  // procedure. Messages below WM_USER are left out of the count because the window's own traffic
  // varies.
  const int code = g_ws->RunMessageLoop([&](Message& m) {
    if (m.message >= WM_USER) filtered.push_back(m.message);
    return false;
  });
  worker.join();
  EXPECT_EQ(code, 7);
  const auto posted = Of(WM_USER + 1);
  ASSERT_EQ(posted.size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(posted[i].wParam, static_cast<WParam>(i));
    ASSERT_TRUE(posted[i].onUiThread);
  }
  // The 500 numbered messages plus one WM_USER + 2 and one WM_USER + 3.
  EXPECT_EQ(filtered.size(), static_cast<std::size_t>(kCount + 2));
  EXPECT_EQ(filtered.front(), WM_USER + 3);
}

TEST_F(GtkWindowsTest, ColourKeyPixelsLetClicksThroughAndOthersTakeThem) {
  const WindowHandle below = Make({100, 100, 400, 300});
  const WindowHandle keyed = Make({100, 100, 400, 300}, below);
  // The key colour must match in all three channels: 0xFF80FF is Rgb(255, 128, 255). It covers
  // window x 0 to 149, which is screen x 100 to 249.
  painters_[keyed] = [](int x, int) { return x < 150 ? 0xFFFF80FFu : 0xFF202080u; };
  ASSERT_TRUE(g_ws->SetColorKey(keyed, Rgb(255, 128, 255)));
  ShowAndSettle({below, keyed});
  XUser user;
  user.Click(150, 200);  // Left half of the keyed window: key colour.
  // Waiting for the release means the press before it has been logged too.
  ASSERT_TRUE(WaitFor([&] { return !Of(WM_LBUTTONUP).empty(); }));
  ASSERT_FALSE(Of(WM_LBUTTONDOWN).empty());
  EXPECT_EQ(Of(WM_LBUTTONDOWN).front().window, below);
  // Mouse positions are relative to the window that receives them: 150 - 100 = 50 and 200 - 100 =
  // 100.
  EXPECT_EQ(Of(WM_LBUTTONDOWN).front().lParam, MakeLParam(50, 100));
  // Without this, front() would still return the first click.
  seen_.clear();
  user.Click(350, 210);
  ASSERT_TRUE(WaitFor([&] { return !Of(WM_LBUTTONUP).empty(); }));
  ASSERT_FALSE(Of(WM_LBUTTONDOWN).empty());
  EXPECT_EQ(Of(WM_LBUTTONDOWN).front().window, keyed);
  EXPECT_EQ(Of(WM_LBUTTONDOWN).front().lParam, MakeLParam(250, 110));
  EXPECT_EQ(Of(WM_LBUTTONUP).front().window, keyed);
}

TEST_F(GtkWindowsTest, ChildWidgetsStayInsideTheColourKeyShape) {
  const WindowHandle below = Make({500, 100, 800, 300});
  const WindowHandle keyed = Make({500, 100, 800, 300}, below);
  painters_[keyed] = [](int, int) { return 0xFFFF80FFu; };  // All key.
  g_ws->SetColorKey(keyed, Rgb(255, 128, 255));
  GtkWidget* box = gtk_event_box_new();
  bool clicked = false;
  // The plus sign turns the lambda into a plain function pointer, which G_CALLBACK needs.
  // Returning TRUE stops the event at the box, so it does not travel up to the keyed window.
  g_signal_connect(box, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer f) {
                     *static_cast<bool*>(f) = true;
                     return TRUE;
                   }),
                   &clicked);
  // The rectangle is relative to the window, so the box covers screen 510 to 560 by 110 to 160.
  // The click at (530, 130) hits it, though the pixels painted around it are all key colour.
  ASSERT_TRUE(gtk::PlaceChild(keyed, box, {10, 10, 60, 60}));
  ShowAndSettle({below, keyed});
  XUser user;
  user.Click(530, 130);  // On the child.
  ASSERT_TRUE(WaitFor([&] { return clicked; }));
  user.Click(700, 250);  // Key pixels elsewhere.
  ASSERT_TRUE(WaitFor([&] { return !Of(WM_LBUTTONDOWN).empty(); }));
  EXPECT_EQ(Of(WM_LBUTTONDOWN).front().window, below);
}

TEST_F(GtkWindowsTest, ChildWindowKeepsItsWidgetsInTheShapeWhereverItMoves) {
  const WindowHandle below = Make({500, 400, 800, 600});
  const WindowHandle keyed = Make({500, 400, 800, 600}, below);
  painters_[keyed] = [](int, int) { return 0xFFFF80FFu; };  // All key.
  g_ws->SetColorKey(keyed, Rgb(255, 128, 255));
  CreateParams p;
  p.className = className_;
  p.style = WS_CHILD | WS_VISIBLE;
  // Relative to the owner: the child starts at screen (520, 420) and is 50 by 50, so the click at
  // (530, 430) lands on its box.
  p.rect = {20, 20, 70, 70};
  p.owner = keyed;
  const WindowHandle child = g_ws->CreateWindow(p);
  ASSERT_NE(child, 0u);
  GtkWidget* container = gtk::ChildContainer(child);
  ASSERT_NE(container, nullptr);
  // A child window has a container of its own, so its widgets move and hide with it rather than
  // with the owner.
  ASSERT_NE(container, gtk::ChildContainer(keyed));
  GtkWidget* box = gtk_event_box_new();
  int clicks = 0;
  g_signal_connect(box, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer n) {
                     ++*static_cast<int*>(n);
                     return TRUE;
                   }),
                   &clicks);
  ASSERT_TRUE(gtk::PlaceChild(child, box, {0, 0, 50, 50}));
  ShowAndSettle({below, keyed});
  XUser user;
  user.Click(530, 430);
  ASSERT_TRUE(WaitFor([&] { return clicks == 1; }));
  // The new position is again relative to the owner, while GetWindowRect answers in screen
  // coordinates: 500 + 150 = 650 and 400 + 100 = 500. SWP_NOSIZE makes the zero width and height
  // count for nothing.
  g_ws->SetWindowPos(child, InsertAfter::None, 150, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(g_ws->GetWindowRect(child), (Rect{650, 500, 700, 550}));
  Pump(200);
  user.Click(530, 430);  // The old place is key colour again.
  ASSERT_TRUE(WaitFor([&] { return !Of(WM_LBUTTONUP, below).empty(); }));
  Pump(600);  // Past the double-click time.
  user.Click(660, 510);
  ASSERT_TRUE(WaitFor([&] { return clicks == 2; }));
  g_ws->ShowWindow(child, SW_HIDE);
  Pump(200);
  // Needed because the window below already has a release logged from the click on the old place,
  // which would end the next wait at once.
  seen_.clear();
  user.Click(665, 515);  // Hidden: through to the window below.
  ASSERT_TRUE(WaitFor([&] { return !Of(WM_LBUTTONUP, below).empty(); }));
  EXPECT_EQ(clicks, 2);
}

TEST_F(GtkWindowsTest, WindowShrinksBeforeItsChildWidgetsAreLaidOutAgain) {
  const WindowHandle w = Make({100, 100, 500, 400});
  GtkWidget* box = gtk_event_box_new();
  // The box takes 400 by 273 pixels. GTK derives a window's smallest size from its children, so a
  // box still asking for that much must not hold the window at its old size when it shrinks to 250
  // by 150.
  ASSERT_TRUE(gtk::PlaceChild(w, box, {0, 27, 400, 300}));
  ShowAndSettle({w});
  // As a window's restore does: size the window first, then lay out its page.
  g_ws->SetWindowPos(w, InsertAfter::None, 100, 100, 250, 150, SWP_NOZORDER);
  gtk::PlaceChild(w, box, {0, 27, 250, 150});
  XUser eye;
  ASSERT_TRUE(WaitFor([&] {
    XWindowAttributes a;
    return XGetWindowAttributes(eye.get(), Xid(w), &a) && a.width == 250 && a.height == 150;
  }));
  // Looks again after a pause, because a layout pass that comes late could grow the window back
  // after the first check had passed.
  Pump(300);
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(eye.get(), Xid(w), &a));
  EXPECT_EQ(a.width, 250);
  EXPECT_EQ(a.height, 150);
  EXPECT_EQ(g_ws->GetWindowRect(w), (Rect{100, 100, 350, 250}));
}

// A compositing manager on the test's display (xcompmgr), for the time
// of a scope: started, and gone again, once GDK has seen it come or go.
class Compositor {
 public:
  Compositor() {
    char program[] = "xcompmgr";
    char* args[] = {program, nullptr};
    // Looks the program up in PATH. A pid_ of 0 stands for no child process; the destructor relies
    // on it, since kill with 0 would signal the whole process group of the test.
    if (posix_spawnp(&pid_, program, nullptr, nullptr, args, environ) != 0) pid_ = 0;
    running_ = pid_ != 0 && WaitFor([] { return Composited(); }, 10000);
  }
  // Stops and reaps the process, then runs the loop until GDK has noticed. Returning earlier would
  // let the following code start with a stale answer from Composited.
  ~Compositor() {
    if (pid_ == 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    WaitFor([] { return !Composited(); }, 10000);
  }
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;
  bool running() const { return running_; }
  // What GDK believes, which changes only as it handles X events. Both waits in this class
  // therefore run the loop.
  static bool Composited() { return gdk_screen_is_composited(gdk_screen_get_default()) != FALSE; }

 private:
  pid_t pid_ = 0;
  bool running_ = false;
};

TEST_F(GtkWindowsTest, FullyTransparentPixelsOfAnAlphaWindowLetClicksThrough) {
  const WindowHandle below = Make({100, 400, 400, 600});
  const WindowHandle layered = Make({0, 0, 10, 10}, below);
  // The rows hold premultiplied colours: 0x80400000 is red 0x80 at about half alpha, stored as
  // 0x40, and 0xFF800000 is the same red at full alpha. The middle and right thirds thus differ in
  // alpha alone.
  std::vector<std::uint32_t> pixels(300 * 200);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 300; ++x) {
      // Left third transparent, middle half transparent (premultiplied), right opaque.
      pixels[y * 300 + x] = x < 100 ? 0u : (x < 200 ? 0x80400000u : 0xFF800000u);
    }
  }
  // Sets position and size along with the picture: the window made as 10 by 10 at the origin
  // becomes 300 by 200 at (100, 400), exactly over the one below.
  ASSERT_TRUE(g_ws->UpdateLayered(layered, {100, 400}, PixelView{pixels.data(), 300, 200, 300}));
  EXPECT_EQ(g_ws->GetWindowRect(layered), (Rect{100, 400, 400, 600}));
  ShowAndSettle({below, layered});
  XUser user;
  // Without a compositor, with one started, and after it stopped again.
  for (const bool composited : {false, true, false}) {
    SCOPED_TRACE(composited ? "with a compositor" : "without a compositor");
    // Lives for one round. Its destructor waits until GDK sees the compositor gone, which the
    // third round depends on.
    std::optional<Compositor> compositor;
    if (composited) {
      compositor.emplace();
      ASSERT_TRUE(compositor->running()) << "xcompmgr did not start";
    }
    ASSERT_EQ(Compositor::Composited(), composited);
    // Besides letting the shape settle, this takes in the release of the previous round's second
    // click. That round waited only for the press, and a late release would end the next wait for
    // WM_LBUTTONUP too early.
    Pump(200);
    seen_.clear();
    // Window x is 150 - 100 = 50, in the fully transparent third; the later click at 250 gives
    // 150, in the half transparent one.
    user.Click(150, 500);
    ASSERT_TRUE(WaitFor([&] { return !Of(WM_LBUTTONUP).empty(); }));
    ASSERT_FALSE(Of(WM_LBUTTONDOWN).empty());
    EXPECT_EQ(Of(WM_LBUTTONDOWN).front().window, below);
    seen_.clear();
    user.Click(250, 500);
    ASSERT_TRUE(WaitFor([&] { return !Of(WM_LBUTTONDOWN).empty(); }));
    if (composited) {
      // Half transparent still takes input.
      EXPECT_EQ(Of(WM_LBUTTONDOWN).front().window, layered);
    } else {
      // Nothing could blend a half-transparent pixel, so it is not shown:
      // the player sees the window below there, and the click goes to it.
      EXPECT_EQ(Of(WM_LBUTTONDOWN).front().window, below);
    }
  }
}

// The alpha of a soft-edged picture: opaque inside, falling to zero over
// the outer `kSoftEdge` pixels.
constexpr int kSoftEdge = 40;
// Scales the distance to the nearest border, counted from 0 on the outermost pixel. Distance 20
// gives 20 * 255 / 40 = 127, distance 39 gives 248, and from 40 inwards it is 255.
std::uint32_t SoftEdgeAlpha(int x, int y, int width, int height) {
  const int d = std::min({x, y, width - 1 - x, height - 1 - y});
  return d >= kSoftEdge ? 255u : static_cast<std::uint32_t>(d * 255 / kSoftEdge);
}

// Takes one colour byte out of 0xRRGGBB: shift 0 is blue, 8 is green, 16 is red.
std::uint32_t Channel(std::uint32_t rgb, int shift) { return (rgb >> shift) & 0xFFu; }

// A colour a compositor makes of `top` (not premultiplied) at `alpha` over `under`.
std::uint32_t Blend(std::uint32_t top, std::uint32_t alpha, std::uint32_t under) {
  // Gold's red 200 at alpha 127 over 240 gives (200 * 127 + 127) / 255 = 100 plus 240 * 128 / 255
  // = 120, so 220. The two parts sum to at most 255, so no channel carries into the next.
  std::uint32_t out = 0;
  for (const int shift : {0, 8, 16}) {
    const std::uint32_t c =
        (Channel(top, shift) * alpha + 127) / 255 + Channel(under, shift) * (255 - alpha) / 255;
    out |= c << shift;
  }
  return out;
}

// Compares red, green and blue and ignores the top byte. The tolerance absorbs rounding that
// differs between this arithmetic and the compositor's. The casts matter: an unsigned difference
// would wrap round instead of going negative.
bool Near(std::uint32_t a, std::uint32_t b, int tolerance = 3) {
  for (const int shift : {0, 8, 16}) {
    if (std::abs(static_cast<int>(Channel(a, shift)) - static_cast<int>(Channel(b, shift))) >
        tolerance) {
      return false;
    }
  }
  return true;
}

TEST_F(GtkWindowsTest, SoftEdgeShowsNoDarkHaloWithOrWithoutACompositor) {
  constexpr std::uint32_t kBright = 0xF0F0F0u;
  constexpr std::uint32_t kGold = 0xC8A050u;
  constexpr int kWidth = 300;
  constexpr int kHeight = 200;
  // Lies 50 pixels inside the bright window on every side, so the whole soft edge has a known
  // colour behind it.
  const Rect place{1100, 150, 1100 + kWidth, 150 + kHeight};
  const WindowHandle below = Make({1050, 100, 1450, 400});
  painters_[below] = [](int, int) { return 0xFF000000u | kBright; };
  const WindowHandle layered = Make({0, 0, 10, 10}, below);
  std::vector<std::uint32_t> pixels(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::uint32_t a = SoftEdgeAlpha(x, y, kWidth, kHeight);
      // Multiplies each channel by alpha with the same rounding as Blend, so the picture's share
      // in the blended result is the one the test predicts.
      std::uint32_t premultiplied = a << 24;
      for (const int shift : {0, 8, 16}) {
        premultiplied |= ((Channel(kGold, shift) * a + 127) / 255) << shift;
      }
      pixels[y * kWidth + x] = premultiplied;
    }
  }
  ASSERT_TRUE(g_ws->UpdateLayered(layered, {place.left, place.top},
                                  PixelView{pixels.data(), kWidth, kHeight, kWidth}));
  ASSERT_FALSE(Compositor::Composited());
  ShowAndSettle({below, layered});
  XUser eye;
  const auto shown = [&] { return eye.Grab(place.left, place.top, kWidth, kHeight); };
  // Dark means that all three channels are below 0x60. No mix of gold and bright gets there, but
  // premultiplied pixels shown without blending do: at distance 10 alpha is 63 and gold's red 200
  // shrinks to 49.
  const auto darkPixels = [](const std::vector<std::uint32_t>& screen) {
    return std::count_if(screen.begin(), screen.end(), [](std::uint32_t rgb) {
      return std::max({Channel(rgb, 0), Channel(rgb, 8), Channel(rgb, 16)}) < 0x60;
    });
  };
  // Every pixel as it should show: `expected(x, y)`.
  const auto mismatches = [&](const std::function<std::uint32_t(int, int)>& expected) {
    const std::vector<std::uint32_t> screen = shown();
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) wrong += !Near(screen[y * kWidth + x], expected(x, y));
    }
    return wrong;
  };
  // The cut falls between distance 30, with alpha 191, and distance 31, with alpha 197, as 0xC0 is
  // 192. Pixels on the inner side are expected in pure gold, not in their darker premultiplied
  // form.
  const auto unblended = [&](int x, int y) {
    return SoftEdgeAlpha(x, y, kWidth, kHeight) >= 0xC0 ? kGold : kBright;
  };
  const auto blended = [&](int x, int y) {
    return Blend(kGold, SoftEdgeAlpha(x, y, kWidth, kHeight), kBright);
  };
  // Without a compositor only the nearly opaque pixels show, in their own
  // colour, and the bright window below shows through the rest.
  EXPECT_TRUE(WaitFor([&] { return mismatches(unblended) == 0; })) << mismatches(unblended);
  EXPECT_EQ(darkPixels(shown()), 0);
  {
    // A compositor that starts blends the whole edge.
    Compositor compositor;
    ASSERT_TRUE(compositor.running()) << "xcompmgr did not start";
    EXPECT_TRUE(WaitFor([&] { return mismatches(blended) == 0; })) << mismatches(blended);
    EXPECT_EQ(darkPixels(shown()), 0);
  }
  // Once it stops, the edge is cut again.
  EXPECT_TRUE(WaitFor([&] { return mismatches(unblended) == 0; })) << mismatches(unblended);
  EXPECT_EQ(darkPixels(shown()), 0);
}

TEST_F(GtkWindowsTest, MoveLoopWithoutWindowManagerFollowsThePointerAndSendsMove) {
  const WindowHandle w = Make({100, 100, 300, 250});
  bool loopEnded = false;
  hook_ = [&](WindowHandle win, std::uint32_t m, WParam, LParam) -> std::optional<LResult> {
    if (m == WM_LBUTTONDOWN) {
      // Does not return until the move loop is over, so loopEnded turns true only then. The loop
      // runs nested inside the WaitFor below.
      g_ws->SendMessage(win, WM_SYSCOMMAND, SC_MOVE + 2, 0);
      loopEnded = true;
      return 0;
    }
    return std::nullopt;
  };
  ShowAndSettle({w});
  // The main thread is busy inside the move loop, so a second thread with its own X connection
  // plays the user. The 300 ms after the press give the loop time to start before the pointer
  // moves.
  std::thread hand([] {
    XUser user;
    user.MoveTo(120, 120);
    user.Button(1, true);
    std::this_thread::sleep_for(300ms);
    user.MoveTo(170, 150);
    std::this_thread::sleep_for(100ms);
    user.MoveTo(220, 180);
    std::this_thread::sleep_for(100ms);
    user.Button(1, false);
  });
  const bool ended = WaitFor([&] { return loopEnded; }, 5000);
  // Joined before any assertion can leave the test, because destroying a joinable std::thread ends
  // the program.
  hand.join();
  ASSERT_TRUE(ended);
  // The pointer went from (120, 120) to (220, 180), so the window moves by 100 and 60 to (200,
  // 160) and keeps its size of 200 by 150.
  EXPECT_EQ(g_ws->GetWindowRect(w), (Rect{200, 160, 400, 310}));
  ASSERT_FALSE(Of(WM_MOVE, w).empty());
  EXPECT_EQ(Of(WM_MOVE, w).back().lParam, MakeLParam(200, 160));
  EXPECT_TRUE(Of(WM_LBUTTONUP, w).empty());  // The loop took the release.
  Pump(100);
  XUser eye;
  int x = 0;
  int y = 0;
  ::Window child = 0;
  // Asks the server where the window's corner lies on the root window, which checks the real
  // position and not just the one the window system has on record.
  XTranslateCoordinates(eye.get(), Xid(w), DefaultRootWindow(eye.get()), 0, 0, &x, &y, &child);
  EXPECT_EQ(x, 200);
  EXPECT_EQ(y, 160);
}

TEST_F(GtkWindowsTest, SizeLoopFromAnEdgeResizesAndReportsTheNewSize) {
  const WindowHandle w = Make({600, 100, 800, 250});
  bool loopEnded = false;
  hook_ = [&](WindowHandle win, std::uint32_t m, WParam, LParam) -> std::optional<LResult> {
    if (m == WM_LBUTTONDOWN) {
      // Outline sizing: one WM_SIZE when the loop ends.
      g_ws->SetDragFullWindows(false);
      g_ws->SendMessage(win, WM_SYSCOMMAND, SC_SIZE + WMSZ_BOTTOMRIGHT, 0);
      g_ws->SetDragFullWindows(true);
      loopEnded = true;
      return 0;
    }
    return std::nullopt;
  };
  ShowAndSettle({w});
  // Drops any WM_SIZE from creating and showing the window, as the count below must cover the drag
  // alone.
  seen_.clear();
  std::thread hand([] {
    XUser user;
    user.MoveTo(795, 245);
    user.Button(1, true);
    std::this_thread::sleep_for(300ms);
    user.MoveTo(830, 270);
    std::this_thread::sleep_for(100ms);
    user.MoveTo(855, 285);
    std::this_thread::sleep_for(100ms);
    user.Button(1, false);
  });
  const bool ended = WaitFor([&] { return loopEnded; }, 5000);
  hand.join();
  ASSERT_TRUE(ended);
  // The pointer moved by 60 and 40 from its press at (795, 245). The right edge goes from 800 to
  // 860 and the bottom from 250 to 290, while left and top stay.
  EXPECT_EQ(g_ws->GetWindowRect(w), (Rect{600, 100, 860, 290}));
  ASSERT_EQ(Of(WM_SIZE, w).size(), 1u);
  EXPECT_EQ(Of(WM_SIZE, w).front().lParam, MakeLParam(260, 190));
  XUser eye;
  ASSERT_TRUE(WaitFor([&] {
    XWindowAttributes a;
    return XGetWindowAttributes(eye.get(), Xid(w), &a) && a.width == 260 && a.height == 190;
  }));
}

TEST_F(GtkWindowsTest, PaintedPixelsReachTheScreen) {
  const WindowHandle w = Make({900, 700, 1000, 800});
  painters_[w] = [](int x, int) { return x < 50 ? 0xFF2040C0u : 0xFFC04020u; };
  ShowAndSettle({w});
  XUser eye;
  // Reads one pixel from the root window, so the value is what the screen shows there. A failed
  // read counts as black, which is none of the expected colours, and the mask keeps just the 24
  // colour bits.
  const auto pixelAt = [&](int x, int y) {
    XImage* image =
        XGetImage(eye.get(), DefaultRootWindow(eye.get()), x, y, 1, 1, AllPlanes, ZPixmap);
    const unsigned long pixel = image == nullptr ? 0 : XGetPixel(image, 0, 0);
    if (image != nullptr) XDestroyImage(image);
    return pixel & 0xFFFFFFu;
  };
  EXPECT_TRUE(WaitFor([&] { return pixelAt(910, 710) == 0x2040C0u; }));
  EXPECT_EQ(pixelAt(990, 790), 0xC04020u);
  // A synchronous repaint of a rectangle: the procedure paints before Redraw returns.
  painters_[w] = [](int, int) { return 0xFF10A010u; };
  // No loop runs between the two counts, so the extra WM_PAINT can only have come from within
  // Redraw.
  const std::size_t before = Of(WM_PAINT, w).size();
  g_ws->Redraw(w, {0, 0, 10, 10});
  EXPECT_EQ(Of(WM_PAINT, w).size(), before + 1);
  EXPECT_TRUE(WaitFor([&] { return pixelAt(905, 705) == 0x10A010u; }));
}

TEST_F(GtkWindowsTest, CursorChosenOnAMoveStaysAndTheArrowComesBackOtherwise) {
  const WindowHandle w = Make({1300, 100, 1500, 300});
  bool hand = true;
  hook_ = [&](WindowHandle, std::uint32_t m, WParam, LParam) -> std::optional<LResult> {
    // The flag is captured by reference, so the test switches the behaviour later without
    // installing another hook.
    if (m == WM_MOUSEMOVE && hand) g_ws->SetCursor(Cursor::Hand);
    return std::nullopt;
  };
  ShowAndSettle({w});
  GdkWindow* gdkWindow = gtk_widget_get_window(gtk::TopLevelWidget(w));
  XUser user;
  user.MoveTo(1350, 150);
  ASSERT_TRUE(WaitFor([&] { return !Of(WM_MOUSEMOVE, w).empty(); }));
  Pump(50);
  GdkCursor* chosen = gdk_window_get_cursor(gdkWindow);
  ASSERT_NE(chosen, nullptr);
  hand = false;
  user.MoveTo(1360, 160);
  ASSERT_TRUE(WaitFor([&] { return gdk_window_get_cursor(gdkWindow) != chosen; }));
  // A null cursor would mean that the window inherits its parent's; the arrow is expected to be
  // set explicitly.
  EXPECT_NE(gdk_window_get_cursor(gdkWindow), nullptr);
}

TEST_F(GtkWindowsTest, WorkAreaHonoursTheRootProperty) {
  XUser x;
  const auto setArea = [&](long left, long top, long width, long height) {
    // Xlib takes 32-bit property data as an array of long, even where long has 64 bits; an array
    // of 32-bit integers would be misread.
    const long values[4] = {left, top, width, height};
    XChangeProperty(x.get(), DefaultRootWindow(x.get()),
                    XInternAtom(x.get(), "_NET_WORKAREA", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values), 4);
    // Waits until the server has processed the change. GetWorkArea is called right after, and a
    // request still buffered on this connection would not be visible to it.
    XSync(x.get(), False);
  };
  setArea(0, 0, 1920, 1040);
  EXPECT_EQ(g_ws->GetWorkArea(), (Rect{0, 0, 1920, 1040}));
  setArea(0, 30, 1800, 1000);
  // The property holds position and size, the Rect holds edges: right is 0 + 1800 and bottom is 30
  // + 1000.
  EXPECT_EQ(g_ws->GetWorkArea(), (Rect{0, 30, 1800, 1030}));
  XDeleteProperty(x.get(), DefaultRootWindow(x.get()),
                  XInternAtom(x.get(), "_NET_WORKAREA", False));
  XSync(x.get(), False);
  EXPECT_EQ(g_ws->GetWorkArea(), (Rect{0, 0, 1920, 1080}));  // The whole screen.
  EXPECT_FALSE(g_ws->ToggleDesktop());                       // No window manager to ask.
}

TEST_F(GtkWindowsTest, MessageBoxFromWorkerBlocksUntilAnsweredWithTheDefaultButton) {
  struct Case {
    std::uint32_t flags;
    KeySym key;
    int answer;
  };
  const Case cases[] = {{MB_YESNO | MB_DEFBUTTON2, XK_Return, IDNO},
                        {MB_YESNO, XK_Return, IDYES},
                        {MB_OKCANCEL, XK_Escape, IDCANCEL}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string caption = "kx-box-" + std::to_string(++n);
    // Zero means not answered yet, which works because every expected answer is nonzero. Both
    // values are atomic as the worker writes them while this thread reads, and onUi starts true so
    // that only the worker's own check can clear it.
    std::atomic<int> answer = 0;
    std::atomic<bool> onUi = true;
    std::thread worker([&] {
      onUi = g_ws->IsUiThread();
      answer =
          g_ws->MessageBox(0, L"新版本", std::wstring(caption.begin(), caption.end()), c.flags);
    });
    std::thread hand([&] {
      XUser user;
      ::Window dialog = 0;
      // Polls for up to about three seconds. The caption is numbered per case, so a dialog left
      // from an earlier case cannot be taken for this one.
      for (int i = 0; i < 300 && dialog == 0; ++i) {
        dialog = user.FindByName(caption.c_str());
        if (dialog == 0) std::this_thread::sleep_for(10ms);
      }
      if (dialog == 0) return;
      std::this_thread::sleep_for(200ms);
      // No window manager hands out focus; do what one would.
      XSetInputFocus(user.get(), dialog, RevertToParent, CurrentTime);
      XSync(user.get(), False);
      std::this_thread::sleep_for(100ms);
      user.Key(c.key);
    });
    // The worker is blocked in MessageBox, so this thread has to keep the loop running for the
    // dialog to appear and take the key.
    const bool answered = WaitFor([&] { return answer != 0; }, 8000);
    hand.join();
    if (!answered) {
      // Unblock the worker before failing.
      XUser user;
      user.Key(XK_Escape);
      WaitFor([&] { return answer != 0; }, 2000);
    }
    // Comes after the Escape fallback, since joining a worker that still waits for an answer would
    // hang, and before the assertions, which may leave the scope.
    worker.join();
    EXPECT_FALSE(onUi);
    ASSERT_TRUE(answered) << caption;
    EXPECT_EQ(answer, c.answer) << caption;
  }
}

TEST_F(GtkWindowsTest, PopupMenuReturnsTheChosenIdOrZeroWhenDismissed) {
  const WindowHandle w = Make({100, 100, 300, 300});
  ShowAndSettle({w});
  // The middle entry cannot be chosen with the keyboard: the first case presses Down twice and
  // expects 32782, the third entry.
  const std::vector<MenuItem> items{{32781, L"打开(&O)", false, true, {}},
                                    {0, L"", false, true, {}},
                                    {32782, L"退出", true, true, {}}};
  struct Case {
    std::vector<KeySym> keys;
    std::uint32_t chosen;
  };
  for (const Case& c : {Case{{XK_Down, XK_Down, XK_Return}, 32782u}, Case{{XK_Escape}, 0u},
                        Case{{XK_Down, XK_Return}, 32781u}}) {
    // Started before the menu, as TrackPopupMenu blocks until something is chosen or the menu is
    // dismissed. The delay gives the menu time to open and take the keyboard.
    std::thread hand([&] {
      std::this_thread::sleep_for(400ms);
      XUser user;
      for (const KeySym k : c.keys) {
        user.Key(k);
        std::this_thread::sleep_for(50ms);
      }
    });
    const std::uint32_t chosen = g_ws->TrackPopupMenu(items, {150, 150}, w, TPM_RETURNCMD);
    hand.join();
    EXPECT_EQ(chosen, c.chosen);
  }
}

TEST_F(GtkWindowsTest, VisibilityStackingAndTaskbarStateShowInTheXServer) {
  const WindowHandle a = Make({700, 500, 900, 700});
  const WindowHandle b = Make({750, 550, 950, 750});
  XUser x;
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(x.get(), Xid(a), &attributes));
  EXPECT_EQ(attributes.map_state, IsUnmapped);  // Created hidden.
  ShowAndSettle({a, b});
  // Reads the style and adds one bit, so the other extended styles stay as they were.
  g_ws->SetStyle(a, GWL_EXSTYLE, g_ws->GetStyle(a, GWL_EXSTYLE) | WS_EX_TOOLWINDOW);
  g_ws->SetWindowPos(a, InsertAfter::TopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  Pump(100);
  const auto state = x.NetWmState(Xid(a));
  EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_SKIP_TASKBAR"), state.end());
  EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_ABOVE"), state.end());
  // The index in the stacking list, where a later window lies above an earlier one.
  const auto position = [&](WindowHandle w) {
    const auto stack = x.Stacking();
    return std::find(stack.begin(), stack.end(), Xid(w)) - stack.begin();
  };
  EXPECT_GT(position(a), position(b));
  // A plain raise keeps b under the topmost a.
  g_ws->SetWindowPos(b, InsertAfter::Top, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  Pump(100);
  EXPECT_GT(position(a), position(b));
  g_ws->SetWindowPos(a, InsertAfter::NoTopMost, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // With the topmost state gone from a, the same plain raise that had no visible effect before now
  // puts b on top.
  g_ws->SetWindowPos(b, InsertAfter::Top, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  Pump(100);
  EXPECT_GT(position(b), position(a));
  g_ws->SetStyle(a, GWL_EXSTYLE, g_ws->GetStyle(a, GWL_EXSTYLE) & ~WS_EX_TOOLWINDOW);
  Pump(50);
  const auto plain = x.NetWmState(Xid(a));
  EXPECT_EQ(std::find(plain.begin(), plain.end(), "_NET_WM_STATE_SKIP_TASKBAR"), plain.end());
  g_ws->ShowWindow(a, SW_HIDE);
  // Gives -1 when the server does not know the window, a value that equals none of the X map
  // states.
  const auto mapState = [&](WindowHandle w) {
    XWindowAttributes now;
    return XGetWindowAttributes(x.get(), Xid(w), &now) ? now.map_state : -1;
  };
  ASSERT_TRUE(WaitFor([&] { return mapState(a) == IsUnmapped; }));

  // Shown while parked off every screen, it stays unmapped until it is
  // placed on the screen.
  g_ws->SetWindowPos(a, InsertAfter::None, -2000, -2000, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  g_ws->ShowWindow(a, SW_SHOWNA);
  Pump(200);
  // IsVisible follows what ShowWindow asked for, the map state what the server really does; for a
  // window parked off the screen the two differ.
  EXPECT_TRUE(g_ws->IsVisible(a));
  EXPECT_EQ(mapState(a), IsUnmapped);
  g_ws->SetWindowPos(a, InsertAfter::None, 700, 500, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_TRUE(WaitFor([&] { return mapState(a) == IsViewable; }));
}

TEST_F(GtkWindowsTest, HoverAfterRestAndLeaveWhenThePointerGoes) {
  const WindowHandle w = Make({1000, 100, 1200, 300});
  ShowAndSettle({w});
  XUser user;
  user.MoveTo(1050, 150);
  ASSERT_TRUE(WaitFor([&] { return !Of(WM_MOUSEMOVE, w).empty(); }));
  EXPECT_EQ(Of(WM_MOUSEMOVE, w).back().lParam, MakeLParam(50, 50));
  // Taken before tracking starts, so the measured time cannot come out shorter than the real
  // delay. The limit of 290 ms leaves a little room below 300 for timer rounding.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(g_ws->TrackMouse(w, TME_HOVER | TME_LEAVE, 300));
  ASSERT_TRUE(WaitFor([&] { return !Of(WM_MOUSEHOVER, w).empty(); }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 290ms);
  EXPECT_EQ(Of(WM_MOUSEHOVER, w).front().lParam, MakeLParam(50, 50));
  user.MoveTo(1500, 600);
  ASSERT_TRUE(WaitFor([&] { return !Of(WM_MOUSELEAVE, w).empty(); }));
  EXPECT_EQ(Of(WM_MOUSELEAVE, w).front().lParam, 0);
}

TEST_F(GtkWindowsTest, QuickSecondPressArrivesAsDoubleClick) {
  const WindowHandle w = Make({1000, 400, 1200, 600});
  ShowAndSettle({w});
  XUser user;
  user.Click(1100, 500);
  // Follows without a pause at the same spot, as a double click needs both closeness in time and
  // in place.
  user.Click(1100, 500);
  ASSERT_TRUE(WaitFor([&] { return Of(WM_LBUTTONUP, w).size() == 2; }));
  std::vector<std::uint32_t> buttons;
  for (const Seen& s : seen_) {
    // WM_LBUTTONDOWN, WM_LBUTTONUP and WM_LBUTTONDBLCLK have consecutive values, so the range
    // picks exactly these three and skips the moves in between.
    if (s.message >= WM_LBUTTONDOWN && s.message <= WM_LBUTTONDBLCLK) buttons.push_back(s.message);
  }
  EXPECT_EQ(buttons, (std::vector<std::uint32_t>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK,
                                                 WM_LBUTTONUP}));
  EXPECT_EQ(Of(WM_LBUTTONDOWN, w).front().wParam & MK_LBUTTON, MK_LBUTTON);
}

TEST_F(GtkWindowsTest, WheelCarriesScreenCoordinatesAndRightButtonHasItsOwnMessages) {
  const WindowHandle w = Make({1300, 400, 1500, 600});
  ShowAndSettle({w});
  XUser user;
  // X reports the wheel as presses of buttons 4 and 5, so a click with either number is one notch.
  user.Click(1350, 450, 4);  // Wheel up.
  user.Click(1350, 450, 5);  // Wheel down.
  user.Click(1360, 460, 3);
  ASSERT_TRUE(WaitFor([&] { return !Of(WM_RBUTTONUP, w).empty(); }));
  const auto wheels = Of(WM_MOUSEWHEEL, w);
  ASSERT_EQ(wheels.size(), 2u);
  // The distance is a signed value in the upper half of wParam. Without the narrowing cast, -120
  // would read as 65416.
  EXPECT_EQ(static_cast<std::int16_t>(wheels[0].wParam >> 16), 120);
  EXPECT_EQ(static_cast<std::int16_t>(wheels[1].wParam >> 16), -120);
  // Kept in screen coordinates, unlike the button message below, where (1360, 460) becomes (60,
  // 60).
  EXPECT_EQ(wheels[0].lParam, MakeLParam(1350, 450));
  ASSERT_EQ(Of(WM_RBUTTONDOWN, w).size(), 1u);
  EXPECT_EQ(Of(WM_RBUTTONDOWN, w).front().lParam, MakeLParam(60, 60));
  EXPECT_EQ(Of(WM_RBUTTONDOWN, w).front().wParam & MK_RBUTTON, MK_RBUTTON);
  EXPECT_TRUE(Of(WM_LBUTTONDOWN, w).empty());
}

TEST_F(GtkWindowsTest, CloseRequestFromTheDisplayBecomesCloseAndDestroy) {
  const WindowHandle w = Make({100, 700, 200, 800});
  ShowAndSettle({w});
  // There is no window manager to send a close request, so the event it would cause is built by
  // hand and given to GTK directly.
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  // Freeing the event releases its window, so the event needs a reference of its own; otherwise
  // the widget's would be dropped.
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(gtk::TopLevelWidget(w))));
  gtk_main_do_event(event);
  gdk_event_free(event);
  // No hook is set, so WM_CLOSE goes to the default procedure, and the window is expected to be
  // gone as a result.
  ASSERT_TRUE(WaitFor([&] { return !g_ws->IsWindow(w); }));
  ASSERT_EQ(Of(WM_CLOSE, w).size(), 1u);
  EXPECT_EQ(Of(WM_DESTROY, w).size(), 1u);
}

}  // namespace
}  // namespace platform
