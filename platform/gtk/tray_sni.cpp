// StatusNotifierItems: the icon is an object on the session bus under a name
// of its own, registered with the desktop's StatusNotifierWatcher; the tray
// host reads its properties and calls its methods on clicks.
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/gtk_window_system.h"
#include "platform/gtk/icon_pixbuf.h"
#include "platform/gtk/tray.h"
#include "platform/gtk/utf8.h"
#include "res/resources.h"

namespace platform::gtk {
namespace {

constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr int kCallTimeoutMs = 1000;
constexpr int kRegisterTries = 20;
constexpr guint kRegisterRetryMs = 100;
// Trays draw icons of panel size; larger pictures only weigh on the bus.
constexpr int kLargestPixmap = 64;
constexpr guint32 kRequestNameDoNotQueue = 4;
constexpr guint32 kRequestNamePrimaryOwner = 1;

constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/>
      <arg name="orientation" type="s" direction="in"/>
    </method>
  </interface>
</node>)xml";

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using Bus = std::unique_ptr<GDBusConnection, ObjectUnref>;

struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

GDBusInterfaceInfo* ItemInterface() {
  static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  return node->interfaces[0];
}

// The session bus as GLib finds it, short of autolaunching one: a bus
// started only to learn that no watcher runs on it would be wasted.
std::string SessionBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
      address != nullptr && *address != '\0') {
    return address;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return {};
  const std::string socket = std::string(runtime) + "/bus";
  struct stat info {};
  if (stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return {};
  gchar* escaped = g_dbus_address_escape_value(socket.c_str());
  std::string address = std::string("unix:path=") + escaped;
  g_free(escaped);
  return address;
}

Variant CallSync(GDBusConnection* bus, const char* name, const char* path, const char* interface,
                 const char* method, GVariant* args, const char* reply) {
  return Variant(g_dbus_connection_call_sync(bus, name, path, interface, method, args,
                                             G_VARIANT_TYPE(reply), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                             kCallTimeoutMs, nullptr, nullptr));
}

// A watcher owns its name and some host shows what it registers. A watcher
// that does not say whether a host runs is trusted to have one.
bool WatcherServesAHost(GDBusConnection* bus) {
  const Variant owned = CallSync(bus, kBusName, kBusPath, kBusName, "NameHasOwner",
                                 g_variant_new("(s)", kWatcherName), "(b)");
  gboolean hasOwner = FALSE;
  if (owned == nullptr) return false;
  g_variant_get(owned.get(), "(b)", &hasOwner);
  if (!hasOwner) return false;
  const Variant host =
      CallSync(bus, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
               g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), "(v)");
  if (host == nullptr) return true;
  GVariant* value = nullptr;
  g_variant_get(host.get(), "(v)", &value);
  const Variant held(value);
  return !g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) || g_variant_get_boolean(value);
}

// Straight, not premultiplied, alpha, red, green and blue bytes, row after
// row, as the item protocol carries pictures.
std::vector<guint8> NetworkOrderArgb(GdkPixbuf* pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf) != FALSE;
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  std::vector<guint8> argb;
  argb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (int y = 0; y < height; ++y) {
    const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      const guint8* pixel = row + static_cast<std::ptrdiff_t>(x) * channels;
      argb.insert(argb.end(), {alpha ? pixel[3] : guint8{255}, pixel[0], pixel[1], pixel[2]});
    }
  }
  return argb;
}

GVariant* IconPixmaps(int id) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (const int size : res::IconSizes(id)) {
    if (size > kLargestPixmap) continue;
    GdkPixbuf* pixbuf = LoadIconPixbuf(id, size);
    if (pixbuf == nullptr || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
      if (pixbuf != nullptr) g_object_unref(pixbuf);
      continue;
    }
    const std::vector<guint8> argb = NetworkOrderArgb(pixbuf);
    g_variant_builder_add(
        &builder, "(ii@ay)", gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), sizeof(guint8)));
    g_object_unref(pixbuf);
  }
  return g_variant_ref_sink(g_variant_builder_end(&builder));
}

std::string NextItemName() {
  static std::atomic<unsigned> serial{0};
  return "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
}

// The watcher may read the item's properties before it answers, and the
// item answers from the UI loop: so wait for the answer in that loop.
bool RegisterAndWait(GDBusConnection* bus, const std::string& name) {
  struct Pending {
    bool done = false;
    bool accepted = false;
  };
  auto pending = std::make_shared<Pending>();
  g_dbus_connection_call(
      bus, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
      g_variant_new("(s)", name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs,
      nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<std::shared_ptr<Pending>> held(
            static_cast<std::shared_ptr<Pending>*>(data));
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        (*held)->accepted = reply != nullptr;
        (*held)->done = true;
        if (reply != nullptr) g_variant_unref(reply);
      },
      new std::shared_ptr<Pending>(pending));
  // The call times itself out; the longer wait only guards against a loop
  // that never delivers the reply.
  RunUntil([&] { return pending->done; }, 2 * kCallTimeoutMs);
  return pending->accepted;
}

// A registration with a watcher that has just taken its name. Such a
// watcher may not serve its object yet, so a refusal is tried again a few
// times; a closed connection (the icon is gone) ends it.
struct Registration {
  Bus bus;
  std::string name;
  int triesLeft = 0;
};

void Reregister(Registration* registration) {
  g_dbus_connection_call(
      registration->bus.get(), kWatcherName, kWatcherPath, kWatcherName,
      "RegisterStatusNotifierItem", g_variant_new("(s)", registration->name.c_str()), nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Registration> held(static_cast<Registration*>(data));
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (reply != nullptr) {
          g_variant_unref(reply);
          return;
        }
        if (--held->triesLeft <= 0 || g_dbus_connection_is_closed(held->bus.get())) return;
        g_timeout_add(
            kRegisterRetryMs,
            [](gpointer again) -> gboolean {
              Reregister(static_cast<Registration*>(again));
              return G_SOURCE_REMOVE;
            },
            held.release());
      },
      registration);
}

class StatusNotifierItem final : public TrayItem {
 public:
  StatusNotifierItem(Bus bus, const TrayIcon& icon, TrayClick onClick)
      : bus_(std::move(bus)),
        title_(ToUtf8(icon.tip)),
        onClick_(std::move(onClick)),
        pixmaps_(IconPixmaps(icon.iconResource)) {}

  ~StatusNotifierItem() override {
    if (watch_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), watch_);
    if (object_ != 0) g_dbus_connection_unregister_object(bus_.get(), object_);
    // Replies already queued (the click that led here) still reach the host;
    // closing the connection then drops the name, which unregisters the item.
    g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);
    g_dbus_connection_close_sync(bus_.get(), nullptr, nullptr);
  }
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  bool Start() {
    static const GDBusInterfaceVTable vtable{OnMethodCall, OnGetProperty, nullptr, {}};
    object_ = g_dbus_connection_register_object(bus_.get(), kItemPath, ItemInterface(), &vtable,
                                                this, nullptr, nullptr);
    if (object_ == 0) return false;
    name_ = NextItemName();
    const Variant owner =
        CallSync(bus_.get(), kBusName, kBusPath, kBusName, "RequestName",
                 g_variant_new("(su)", name_.c_str(), kRequestNameDoNotQueue), "(u)");
    guint32 answer = 0;
    if (owner != nullptr) g_variant_get(owner.get(), "(u)", &answer);
    if (answer != kRequestNamePrimaryOwner) return false;
    // A watcher that restarts (a desktop shell reloading) forgets its items.
    watch_ = g_dbus_connection_signal_subscribe(
        bus_.get(), kBusName, kBusName, "NameOwnerChanged", kBusPath, kWatcherName,
        G_DBUS_SIGNAL_FLAGS_NONE, OnWatcherOwnerChanged, new std::string(name_),
        [](gpointer name) { delete static_cast<std::string*>(name); });
    return RegisterAndWait(bus_.get(), name_);
  }

 private:
  static void OnWatcherOwnerChanged(GDBusConnection* bus, const gchar*, const gchar*, const gchar*,
                                    const gchar*, GVariant* args, gpointer data) {
    const gchar* newOwner = nullptr;
    g_variant_get(args, "(&s&s&s)", nullptr, nullptr, &newOwner);
    if (newOwner == nullptr || *newOwner == '\0') return;
    Reregister(new Registration{Bus(G_DBUS_CONNECTION(g_object_ref(bus))),
                                *static_cast<const std::string*>(data), kRegisterTries});
  }

  static void OnMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                           const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                           gpointer data) {
    g_dbus_method_invocation_return_value(invocation, nullptr);
    const auto* item = static_cast<const StatusNotifierItem*>(data);
    // A click on the icon is a press and a release to the host; the window
    // acts on the release, as with an XEmbed icon.
    if (g_str_equal(method, "Activate")) item->onClick_(WM_LBUTTONUP);
    if (g_str_equal(method, "ContextMenu")) item->onClick_(WM_RBUTTONUP);
  }

  static GVariant* OnGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* property, GError** error, gpointer data) {
    const auto* item = static_cast<const StatusNotifierItem*>(data);
    const char* title = item->title_.c_str();
    if (g_str_equal(property, "Category")) return g_variant_new_string("ApplicationStatus");
    if (g_str_equal(property, "Id") || g_str_equal(property, "Title")) {
      return g_variant_new_string(title);
    }
    if (g_str_equal(property, "Status")) return g_variant_new_string("Active");
    if (g_str_equal(property, "WindowId")) return g_variant_new_int32(0);
    if (g_str_equal(property, "IconName")) return g_variant_new_string("");
    if (g_str_equal(property, "IconPixmap")) return g_variant_ref(item->pixmaps_.get());
    if (g_str_equal(property, "ToolTip")) {
      return g_variant_new("(s@a(iiay)ss)", "",
                           g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0), title, "");
    }
    if (g_str_equal(property, "ItemIsMenu")) return g_variant_new_boolean(FALSE);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", property);
    return nullptr;
  }

  Bus bus_;
  std::string title_;
  TrayClick onClick_;
  Variant pixmaps_;
  std::string name_;
  guint object_ = 0;
  guint watch_ = 0;
};

}  // namespace

std::unique_ptr<TrayItem> ShowStatusNotifierItem(const TrayIcon& icon, const TrayClick& onClick) {
  const std::string address = SessionBusAddress();
  if (address.empty()) return nullptr;
  // A connection of the icon's own: closing it takes the name and the object
  // off the bus at once, and losing the bus never ends the process.
  Bus bus(g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr));
  if (bus == nullptr || !WatcherServesAHost(bus.get())) {
    if (bus != nullptr) g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
    return nullptr;
  }
  auto item = std::make_unique<StatusNotifierItem>(std::move(bus), icon, onClick);
  if (!item->Start()) return nullptr;
  return item;
}

}  // namespace platform::gtk
