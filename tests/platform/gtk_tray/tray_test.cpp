// The GTK window system's tray icon against real trays: a private session
// bus with a real StatusNotifierWatcher on it (the test registers itself as
// the host and reads and calls the item as a host does), and trayer as the
// XEmbed tray under a private Xvfb.
#include <gtest/gtest.h>

#include "platform/gtk/gtk_window_system.h"
#include "res/resources.h"

// Xlib after GoogleTest: its macros (None, Bool) would break GoogleTest's names.
#include <gdk/gdkx.h>

#include "tests/platform/x_user.h"
#include "tests/support/private_home.h"
#include "tests/support/temp_dir.h"
// Xlib's macro would shadow InsertAfter::None.
#undef None

#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
namespace {

// The bus daemon and the watcher each use one string as both bus name and interface name, so
// kBusName and kWatcher are passed in both places in the calls below.
constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
// The message the icon is told to send to its owner window. The fixture's window procedure
// recognises clicks by it, so it lies in the private range above WM_USER.
constexpr std::uint32_t kTrayMessage = WM_USER + 204;

// Created once by the environment and shared by the tests, so windows and classes a test leaves
// behind would still be there for the next one.
std::unique_ptr<WindowSystem> g_ws;
pid_t g_busPid = 0;

// What other processes do (a watcher taking its name) brings this process no
// event, so the wait wakes itself up to look again.
bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
  // The timer wakes the loop every 20 ms, and then the condition can be looked at again. The
  // condition may itself make a bus call, which nests another wait in here; the outer time limit
  // can't be noticed before that inner call returns.
  const guint tick = g_timeout_add(
      20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  const bool met = gtk::RunUntil(done, ms);
  // The callback asks to go on forever, so without this removal each wait would leave one more
  // timer firing in the process.
  g_source_remove(tick);
  return met;
}
// The condition is never met, so the loop runs for the whole time. This is for giving late or
// unwanted events a chance to arrive.
void Pump(int ms) {
  gtk::RunUntil([] { return false; }, ms);
}

// A private session bus for the whole run, named in the environment before
// GTK starts, so everything in the process finds it as the session bus.
class TrayEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // GTK, the bus and the tray hosts keep their files in a private home.
    kxtest::UsePrivateHome(kxtest::MakeTempDir("kx-platform"));
    // Keeps GTK's accessibility bridge from starting, which would otherwise look for a bus of its
    // own.
    setenv("NO_AT_BRIDGE", "1", 1);
    gchar* out = nullptr;
    // The forked daemon lives on while the started process exits, which is what lets the
    // synchronous spawn return. Address and process id are both printed to descriptor 1, the
    // output captured in `out`.
    gchar* argv[] = {const_cast<gchar*>("dbus-daemon"),   const_cast<gchar*>("--session"),
                     const_cast<gchar*>("--fork"),        const_cast<gchar*>("--print-address=1"),
                     const_cast<gchar*>("--print-pid=1"), nullptr};
    ASSERT_TRUE(g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                             nullptr, nullptr, nullptr));
    // The output "address\npid\n" splits into the address, the process id and an empty rest. Empty
    // output gives an empty array, so the checks below stop on its null end before anything reads
    // past it.
    gchar** lines = g_strsplit(out, "\n", 3);
    g_free(out);
    ASSERT_NE(lines[0], nullptr);
    ASSERT_NE(lines[1], nullptr);
    // This has to be set before the window system is created and before a Host is built, since
    // Host reads the address from the same variable.
    setenv("DBUS_SESSION_BUS_ADDRESS", lines[0], 1);
    // The daemon has forked away and is no child of this process, so TearDown can signal it but
    // can't wait for it.
    g_busPid = static_cast<pid_t>(std::atoi(lines[1]));
    g_strfreev(lines);
    int argc = 0;
    char** args = nullptr;
    g_ws = gtk::CreateWindowSystem(&argc, &args);
    ASSERT_NE(g_ws, nullptr) << "no X display";
  }
  void TearDown() override {
    // The window system goes first, while the bus it may be connected to still runs.
    g_ws.reset();
    // The id stays 0 when SetUp stopped early, and kill with 0 would signal the test's own process
    // group.
    if (g_busPid > 0) kill(g_busPid, SIGTERM);
  }
};

// The initializer registers the environment before main runs the tests. GoogleTest owns the object
// from then on, so it must not be deleted here.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TrayEnvironment);

// Lets a unique_ptr hold one reference to a GVariant. The deleter is not run for a null pointer,
// so an empty Variant can stand for a failed call or a missing property.
struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// Starts a program found on PATH and returns its process id, or 0 on failure. The command is taken
// by value because argv needs writable strings that stay in place until the spawn returns.
pid_t Spawn(std::vector<std::string> command) {
  std::vector<char*> argv;
  for (std::string& part : command) argv.push_back(part.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : 0;
}

// Ends a child made by Spawn and reaps it, so it doesn't stay as a zombie. The 0 of a failed Spawn
// is skipped, as it would address the whole process group. The wait blocks without running the UI
// loop.
void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// The test's side of the bus: a host's connection. Its calls run the UI
// loop while they wait, because the item answers from that loop.
class Host {
 public:
  // Opens a connection of its own instead of GLib's shared one, so the test talks to the item as a
  // separate bus client. The bus flag makes GLib do the greeting that a message bus demands. On
  // failure bus_ is null, which the fixture's SetUp checks.
  Host()
      : bus_(g_dbus_connection_new_for_address_sync(
            std::getenv("DBUS_SESSION_BUS_ADDRESS"),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr)) {}
  // Closing the connection makes the bus drop the names it owned, such as the host name of
  // RegisterAsHost, so the next test can start without a host.
  ~Host() {
    if (bus_ != nullptr) {
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Starts the call asynchronously and runs the loop until the callback has stored the outcome. It
  // returns the reply tuple, or null with the reason in `error`. A method that returns nothing
  // still gives an empty tuple, so a null result means failure. A freshly built `args` is floating
  // and is consumed by the call.
  Variant Call(const char* name, const char* path, const char* interface, const char* method,
               GVariant* args, std::string* error = nullptr) {
    // Lives on this stack frame while the callback writes to it through a pointer, so the method
    // must not return before `done` is set.
    struct Reply {
      bool done = false;
      GVariant* value = nullptr;
      std::string error;
    } reply;
    // Without auto-start, a call to a name nobody owns fails instead of having the bus launch a
    // service for it. That matters while a test waits for its own watcher.
    g_dbus_connection_call(
        bus_, name, path, interface, method, args, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* r = static_cast<Reply*>(data);
          GError* failure = nullptr;
          r->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure);
          if (failure != nullptr) {
            r->error = failure->message;
            g_error_free(failure);
          }
          r->done = true;
        },
        &reply);
    // The call times out after 2 s, so the reply always comes within the wait.
    WaitFor([&] { return reply.done; }, 10000);
    // Written on success too, where it clears whatever text the caller's string held.
    if (error != nullptr) *error = reply.error;
    return Variant(reply.value);
  }

  // A failed call counts as no owner. The result goes into a gboolean because the "b" format
  // writes a full gboolean, which is wider than a C++ bool.
  bool HasOwner(const char* name) {
    const Variant owned =
        Call(kBusName, kBusPath, kBusName, "NameHasOwner", g_variant_new("(s)", name));
    gboolean has = FALSE;
    if (owned != nullptr) g_variant_get(owned.get(), "(b)", &has);
    return has != FALSE;
  }

  // Lists the names on the bus that begin with `prefix`; a failed call gives an empty list. Since
  // it asks the bus and not the watcher, it also finds an item that never registered.
  std::vector<std::string> Names(const std::string& prefix) {
    std::vector<std::string> names;
    const Variant listed = Call(kBusName, kBusPath, kBusName, "ListNames", nullptr);
    if (listed == nullptr) return names;
    GVariantIter* iter = nullptr;
    const gchar* name = nullptr;
    g_variant_get(listed.get(), "(as)", &iter);
    // "&s" lends a pointer into the reply instead of a copy, so `listed` has to outlive the loop
    // and the name is copied when it is stored.
    while (g_variant_iter_next(iter, "&s", &name)) {
      if (std::string(name).starts_with(prefix)) names.emplace_back(name);
    }
    g_variant_iter_free(iter);
    return names;
  }

  // Reads a property instead of asking for the name's owner, because an answer proves that the
  // watcher's object is being served as well.
  bool WatcherAnswers() {
    return Call(kWatcher, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                g_variant_new("(ss)", kWatcher, "ProtocolVersion")) != nullptr;
  }

  // Gives the item names the watcher holds. The list is also empty when the watcher doesn't
  // answer, so a test that expects emptiness needs a running watcher for the result to mean
  // anything.
  std::vector<std::string> RegisteredItems() {
    std::vector<std::string> items;
    const Variant got = Call(kWatcher, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                             g_variant_new("(ss)", kWatcher, "RegisteredStatusNotifierItems"));
    if (got == nullptr) return items;
    // The reply is a tuple holding a variant that holds the array, so two layers are peeled off
    // before the elements can be read. Each step returns a new reference, which its own Variant
    // releases.
    Variant value(g_variant_get_child_value(got.get(), 0));
    Variant list(g_variant_get_variant(value.get()));
    for (gsize i = 0; i < g_variant_n_children(list.get()); ++i) {
      const Variant item(g_variant_get_child_value(list.get(), i));
      items.emplace_back(g_variant_get_string(item.get(), nullptr));
    }
    return items;
  }

  // Takes a host's name and tells the watcher that a host shows its items.
  bool RegisterAsHost() {
    // The process id keeps the name apart from those of other hosts. The name is requested before
    // the watcher hears of it, and a missing reply to either call makes the result false.
    const std::string name = "org.kde.StatusNotifierHost-" + std::to_string(getpid());
    const Variant owner =
        Call(kBusName, kBusPath, kBusName, "RequestName", g_variant_new("(su)", name.c_str(), 4u));
    return owner != nullptr && Call(kWatcher, kWatcherPath, kWatcher, "RegisterStatusNotifierHost",
                                    g_variant_new("(s)", name.c_str())) != nullptr;
  }

  // Lends the connection, which Host keeps owning. It is null if connecting failed.
  GDBusConnection* get() const { return bus_; }

 private:
  GDBusConnection* bus_;
};

// A real StatusNotifierWatcher on the private bus while it lives.
class Watcher {
 public:
  explicit Watcher(Host& host) : host_(host), pid_(Spawn({"status-notifier-watcher"})) {
    // It takes its name before it serves its object: wait for its answer.
    running_ = pid_ > 0 && WaitFor([&] { return host_.WatcherAnswers(); }, 10000);
  }
  // Waits until the bus has dropped the name as well, so that what follows doesn't meet the old
  // watcher, whether that is a new Watcher or a check without one.
  ~Watcher() {
    Stop(pid_);
    WaitFor([&] { return !host_.HasOwner(kWatcher); });
  }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;
  bool running() const { return running_; }

 private:
  // Used again in the destructor, so the Host must outlive the Watcher. The tests keep to this by
  // holding the watcher in a local and the host in the fixture.
  Host& host_;
  pid_t pid_;
  bool running_ = false;
};

class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window system outlives the single test, so the counter gives each test a class name of
    // its own: TrayTest1, then TrayTest2.
    static int serial = 0;
    className_ = L"TrayTest" + std::to_wstring(++serial);
    WindowClass cls;
    cls.name = className_;
    cls.proc = [this](WindowHandle w, std::uint32_t m, WParam wp, LParam lp) -> LResult {
      // The callback carries the icon's id in wParam and the mouse message in lParam. A left click
      // on the test's icon is thus stored as {156, WM_LBUTTONUP}.
      if (m == kTrayMessage) clicks_.push_back({wp, static_cast<std::uint32_t>(lp)});
      return g_ws->DefWindowProc(w, m, wp, lp);
    };
    ASSERT_TRUE(g_ws->RegisterClass(cls));
    CreateParams p;
    p.className = className_;
    p.title = L"kx-tray-owner";
    p.rect = {300, 700, 400, 800};
    window_ = g_ws->CreateWindow(p);
    ASSERT_NE(window_, 0u);
    // The Host constructor can't report a failure itself, so a missing connection is caught here
    // before a test uses it.
    ASSERT_NE(host_.get(), nullptr);
  }
  void TearDown() override {
    // A test may already have destroyed the window. The procedure captures the fixture, so the
    // window must be gone before the fixture is; the short pump lets the removal take effect while
    // it still exists.
    if (g_ws->IsWindow(window_)) g_ws->DestroyWindow(window_);
    Pump(50);
  }

  // The icon has id 156 and picture resource 151, which ResourceRgba loads too. Its text is what
  // the tests look for as the item's Id, Title and tooltip, and as the name of the embedded
  // window.
  TrayIcon Icon() const { return TrayIcon{window_, 156, kTrayMessage, 151, L"kx-tray-test"}; }

  // Whether the window got the callback message for this mouse message.
  bool Clicked(std::uint32_t mouseMessage) const {
    for (const auto& [id, message] : clicks_) {
      if (message == mouseMessage) return true;
    }
    return false;
  }

  std::wstring className_;
  WindowHandle window_ = 0;
  // Pairs of icon id and mouse message in order of arrival. Tests clear the list before each step
  // whose clicks they count.
  std::vector<std::pair<WParam, std::uint32_t>> clicks_;
  Host host_;
};

// Looks a name up in the property dictionary. The result is null if the name is absent; the null
// type argument accepts a value of whatever type.
Variant Property(GVariant* all, const char* name) {
  return Variant(g_variant_lookup_value(all, name, nullptr));
}

// A missing or wrongly typed property comes back as "?", so the comparison in the test fails with
// something readable and the string getter is never called on another type.
std::string StringProperty(GVariant* all, const char* name) {
  const Variant value = Property(all, name);
  if (value == nullptr || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) return "?";
  return g_variant_get_string(value.get(), nullptr);
}

// The icon resource at `size` as straight RGBA rows, decoded independently.
std::vector<guint8> ResourceRgba(int size, int* width) {
  const auto bytes = res::Find(151, "ICON", size);
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr);
  // Closing tells the loader that the data is complete. The picture is only sure to be finished
  // after that.
  gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  std::vector<guint8> rgba;
  *width = gdk_pixbuf_get_width(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); ++y) {
    // Rows may be padded, so the start of a row is found by the stride and not by width times
    // channels.
    const guint8* row = gdk_pixbuf_read_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf);
    for (int x = 0; x < *width; ++x) {
      const guint8* p = row + x * channels;
      // A picture without alpha counts as opaque: the three bytes 10, 20, 30 become 10, 20, 30,
      // 255.
      rgba.insert(rgba.end(), {p[0], p[1], p[2], channels == 4 ? p[3] : guint8{255}});
    }
  }
  // The loader owns the pixbuf, so it is released only after the last pixel has been copied.
  g_object_unref(loader);
  return rgba;
}

TEST_F(TrayTest, StatusNotifierItemRegistersWithTheWatcherAndShowsItsProperties) {
  Watcher watcher(host_);
  ASSERT_TRUE(watcher.running());
  ASSERT_TRUE(host_.RegisterAsHost());
  ASSERT_TRUE(g_ws->AddTrayIcon(Icon()));
  EXPECT_FALSE(g_ws->AddTrayIcon(Icon()));  // Already there.

  // Read without waiting, so the test also demands that registration is complete when AddTrayIcon
  // returns.
  const std::vector<std::string> items = host_.RegisteredItems();
  ASSERT_EQ(items.size(), 1u);
  const std::string name = items[0];
  EXPECT_TRUE(name.starts_with("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-"))
      << name;
  EXPECT_TRUE(host_.HasOwner(name.c_str()));

  const Variant reply =
      host_.Call(name.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
                 g_variant_new("(s)", kItemInterface));
  ASSERT_NE(reply, nullptr);
  const Variant all(g_variant_get_child_value(reply.get(), 0));
  EXPECT_EQ(StringProperty(all.get(), "Category"), "ApplicationStatus");
  EXPECT_EQ(StringProperty(all.get(), "Id"), "kx-tray-test");
  EXPECT_EQ(StringProperty(all.get(), "Title"), "kx-tray-test");
  EXPECT_EQ(StringProperty(all.get(), "Status"), "Active");
  const Variant isMenu = Property(all.get(), "ItemIsMenu");
  ASSERT_NE(isMenu, nullptr);
  EXPECT_FALSE(g_variant_get_boolean(isMenu.get()));
  const Variant tip = Property(all.get(), "ToolTip");
  ASSERT_NE(tip, nullptr);
  // The type is checked first because unpacking with a format that doesn't match is a programming
  // error in GLib, not a failure it reports.
  ASSERT_TRUE(g_variant_is_of_type(tip.get(), G_VARIANT_TYPE("(sa(iiay)ss)")));
  const gchar* tipTitle = nullptr;
  // Null targets skip the parts that aren't needed. The title is lent by `tip` and is valid as
  // long as that lives.
  g_variant_get(tip.get(), "(&s@a(iiay)&s&s)", nullptr, nullptr, &tipTitle, nullptr);
  EXPECT_STREQ(tipTitle, "kx-tray-test");

  // The icon in a few sizes, each one's bytes alpha, red, green, blue.
  const Variant pixmaps = Property(all.get(), "IconPixmap");
  ASSERT_NE(pixmaps, nullptr);
  ASSERT_TRUE(g_variant_is_of_type(pixmaps.get(), G_VARIANT_TYPE("a(iiay)")));
  std::vector<int> sizes;
  for (gsize i = 0; i < g_variant_n_children(pixmaps.get()); ++i) {
    const Variant pixmap(g_variant_get_child_value(pixmaps.get(), i));
    gint32 width = 0;
    gint32 height = 0;
    GVariant* data = nullptr;
    g_variant_get(pixmap.get(), "(ii@ay)", &width, &height, &data);
    // "@ay" handed out a reference of its own. Holding it here releases it at the end of the round
    // and keeps the bytes behind `argb` valid until then.
    const Variant held(data);
    gsize length = 0;
    const auto* argb =
        static_cast<const guint8*>(g_variant_get_fixed_array(data, &length, sizeof(guint8)));
    EXPECT_EQ(width, height);
    // Stops the test on a mismatch, since the loop below indexes both buffers by this length. A 16
    // by 16 picture must have 1024 bytes.
    ASSERT_EQ(length, static_cast<gsize>(width) * static_cast<gsize>(height) * 4);
    sizes.push_back(width);
    int resourceWidth = 0;
    const std::vector<guint8> rgba = ResourceRgba(width, &resourceWidth);
    ASSERT_EQ(rgba.size(), length);
    bool translucent = false;
    // The two buffers order their channels differently. Pixel 2 starts at byte 8, where argb[8] is
    // alpha and is compared with rgba[11], and argb[9] is red and is compared with rgba[8].
    for (gsize p = 0; p < length; p += 4) {
      ASSERT_EQ(argb[p], rgba[p + 3]) << "alpha of pixel " << p / 4 << " at " << width;
      ASSERT_EQ(argb[p + 1], rgba[p]) << "red of pixel " << p / 4 << " at " << width;
      ASSERT_EQ(argb[p + 2], rgba[p + 1]) << "green of pixel " << p / 4 << " at " << width;
      ASSERT_EQ(argb[p + 3], rgba[p + 2]) << "blue of pixel " << p / 4 << " at " << width;
      translucent = translucent || argb[p] < 255;
    }
    EXPECT_TRUE(translucent) << "the picture at " << width << " lost its transparent corners";
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64}));

  // Removal takes the name off the bus and the item out of the watcher.
  EXPECT_TRUE(g_ws->RemoveTrayIcon(window_, 156));
  EXPECT_FALSE(g_ws->RemoveTrayIcon(window_, 156));
  EXPECT_TRUE(WaitFor([&] { return host_.RegisteredItems().empty(); }));
  EXPECT_FALSE(host_.HasOwner(name.c_str()));

  // So does the end of its window.
  ASSERT_TRUE(g_ws->AddTrayIcon(Icon()));
  ASSERT_EQ(host_.RegisteredItems().size(), 1u);
  EXPECT_NE(host_.RegisteredItems()[0], name) << "each icon takes a fresh name";
  g_ws->DestroyWindow(window_);
  EXPECT_TRUE(WaitFor([&] { return host_.RegisteredItems().empty(); }));
  // Asks the bus itself, so a name that was kept after the watcher forgot the item would still be
  // found.
  EXPECT_TRUE(host_.Names("org.kde.StatusNotifierItem-").empty());
}

TEST_F(TrayTest, HostCallsOnTheItemReachTheWindowAsClicks) {
  Watcher watcher(host_);
  ASSERT_TRUE(watcher.running());
  ASSERT_TRUE(host_.RegisterAsHost());
  ASSERT_TRUE(g_ws->AddTrayIcon(Icon()));
  const std::vector<std::string> items = host_.RegisteredItems();
  ASSERT_EQ(items.size(), 1u);

  struct Case {
    const char* method;
    // A function instead of a ready value, because the call consumes the floating arguments; each
    // case builds its own just before use.
    GVariant* (*args)();
    std::uint32_t message;  // 0: no click reaches the window.
  };
  const Case cases[] = {
      {"Activate", [] { return g_variant_new("(ii)", 1800, 1060); }, WM_LBUTTONUP},
      {"ContextMenu", [] { return g_variant_new("(ii)", 1800, 1060); }, WM_RBUTTONUP},
      {"SecondaryActivate", [] { return g_variant_new("(ii)", 1800, 1060); }, 0},
      {"Scroll", [] { return g_variant_new("(is)", 120, "vertical"); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    clicks_.clear();
    std::string error;
    // A reply is demanded for the ignored methods too: SecondaryActivate and Scroll must be
    // answered, yet produce no click.
    EXPECT_NE(host_.Call(items[0].c_str(), "/StatusNotifierItem", kItemInterface, c.method,
                         c.args(), &error),
              nullptr)
        << error;
    // For the cases without a click, waiting a while and finding nothing is the only evidence
    // there is. It would also reveal a second click in the others.
    Pump(100);
    if (c.message == 0) {
      EXPECT_TRUE(clicks_.empty());
      continue;
    }
    ASSERT_EQ(clicks_.size(), 1u);
    EXPECT_EQ(clicks_[0].first, 156u);
    EXPECT_EQ(clicks_[0].second, c.message);
  }
  // A call the item does not know is refused, not taken for a click.
  clicks_.clear();
  std::string error;
  // The method exists, but it is called with one string instead of two integers.
  EXPECT_EQ(host_.Call(items[0].c_str(), "/StatusNotifierItem", kItemInterface, "Activate",
                       g_variant_new("(s)", "x"), &error),
            nullptr);
  EXPECT_FALSE(error.empty());
  Pump(100);
  EXPECT_TRUE(clicks_.empty());
  EXPECT_TRUE(g_ws->RemoveTrayIcon(window_, 156));
}

TEST_F(TrayTest, TheItemRegistersAgainWhenTheWatcherComesBack) {
  auto watcher = std::make_unique<Watcher>(host_);
  ASSERT_TRUE(watcher->running());
  ASSERT_TRUE(host_.RegisterAsHost());
  ASSERT_TRUE(g_ws->AddTrayIcon(Icon()));
  const std::vector<std::string> items = host_.RegisteredItems();
  ASSERT_EQ(items.size(), 1u);
  // The old watcher must be gone before the next one starts. Assigning the new one directly would
  // construct it first, while the old process still held the name.
  watcher.reset();
  watcher = std::make_unique<Watcher>(host_);
  ASSERT_TRUE(watcher->running());
  // The item must return under the same bus name. No host is registered with the new watcher, so
  // the item has to come back without one.
  EXPECT_TRUE(WaitFor([&] { return host_.RegisteredItems() == items; }));
  EXPECT_TRUE(g_ws->RemoveTrayIcon(window_, 156));
  EXPECT_TRUE(WaitFor([&] { return host_.RegisteredItems().empty(); }));
}

// Without a watcher that a host listens to, the icon goes to the XEmbed tray,
// and only a tray host that really embeds it makes it shown.
TEST_F(TrayTest, WithoutAWatcherServingAHostTheIconEmbedsInTheXEmbedTray) {
  for (const bool watcherWithoutHost : {false, true}) {
    SCOPED_TRACE(watcherWithoutHost ? "a watcher with no host" : "no watcher");
    clicks_.clear();
    std::unique_ptr<Watcher> watcher;
    if (watcherWithoutHost) {
      watcher = std::make_unique<Watcher>(host_);
      ASSERT_TRUE(watcher->running());
    }
    XUser x;
    const Atom selection = XInternAtom(x.get(), "_NET_SYSTEM_TRAY_S0", False);
    // Nobody may own the tray selection yet. In the second round this relies on the wait at the
    // end of the first.
    ASSERT_EQ(XGetSelectionOwner(x.get(), selection), 0u);
    EXPECT_FALSE(g_ws->AddTrayIcon(Icon()));  // No tray host runs yet.
    EXPECT_TRUE(host_.Names("org.kde.StatusNotifierItem-").empty());

    const pid_t tray = Spawn({"trayer"});
    ASSERT_NE(tray, 0);
    // The result is kept and asserted only after the tray has been stopped, because a failing
    // assertion leaves the test at once and would leave the process running.
    const bool hosted = WaitFor([&] { return XGetSelectionOwner(x.get(), selection) != 0; }, 5000);
    if (hosted) {
      EXPECT_TRUE(g_ws->AddTrayIcon(Icon()));
      EXPECT_FALSE(g_ws->AddTrayIcon(Icon()));  // Already there.
      EXPECT_TRUE(host_.Names("org.kde.StatusNotifierItem-").empty());
      ::Window plug = 0;
      WaitFor([&] {
        plug = FindInTree(x.get(), DefaultRootWindow(x.get()), "kx-tray-test");
        return plug != 0;
      });
      EXPECT_NE(plug, 0u);
      if (plug != 0) {
        // Gives the tray time to finish its layout, since the position read next is used for both
        // clicks.
        Pump(300);
        int px = 0;
        int py = 0;
        ::Window child = 0;
        // The icon's window sits inside the tray's windows, so its origin is translated to root
        // coordinates, in which the pointer moves.
        XTranslateCoordinates(x.get(), plug, DefaultRootWindow(x.get()), 0, 0, &px, &py, &child);
        XUser user;
        user.Click(px + 5, py + 5);
        EXPECT_TRUE(WaitFor([&] { return Clicked(WM_LBUTTONUP); }));
        // Needs no wait of its own: the press comes before the release that has just been awaited.
        EXPECT_TRUE(Clicked(WM_LBUTTONDOWN));
        if (!clicks_.empty()) {
          EXPECT_EQ(clicks_.front().first, 156u);
        }
        Pump(600);  // Past the double-click time.
        user.Click(px + 5, py + 5, 3);
        EXPECT_TRUE(WaitFor([&] { return Clicked(WM_RBUTTONUP); }));
      }
      EXPECT_TRUE(g_ws->RemoveTrayIcon(window_, 156));
      EXPECT_FALSE(g_ws->RemoveTrayIcon(window_, 156));
    }
    Stop(tray);
    WaitFor([&] { return XGetSelectionOwner(x.get(), selection) == 0; });
    ASSERT_TRUE(hosted) << "trayer did not take the tray selection";
  }
}

}  // namespace
}  // namespace platform
