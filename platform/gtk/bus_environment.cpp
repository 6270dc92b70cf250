#include "platform/gtk/bus_environment.h"

#include <gio/gio.h>
#include <glib.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>
#include <optional>

namespace platform::gtk {
namespace {

// How long the session bus may take to start its accessibility bus.
constexpr int kAccessibilityLookupMs = 10000;

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct Free {
  void operator()(gpointer memory) const { g_free(memory); }
};

bool Answers(const std::string& entry) {
  // Only unix sockets are bound into the sandbox; other transports are
  // left to the bus library.
  if (entry.rfind("unix:", 0) != 0) return true;
  GError* error = nullptr;
  const std::unique_ptr<GIOStream, ObjectUnref> stream(
      g_dbus_address_get_stream_sync(entry.c_str(), nullptr, nullptr, &error));
  g_clear_error(&error);
  if (!stream) return false;
  g_io_stream_close(stream.get(), nullptr, nullptr);
  return true;
}

std::optional<std::string> Environment(const char* name) {
  const char* value = g_getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// The AT_SPI_BUS property the accessibility bus launcher sets on the root
// window of the display it was started for.
std::optional<std::string> RootWindowAddress() {
  ::Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::nullopt;
  std::optional<std::string> address;
  const Atom atom = XInternAtom(display, "AT_SPI_BUS", True);
  if (atom != None) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, 4096, False,
                                          XA_STRING, &type, &format, &count, &remaining, &data);
    if (status == Success && data != nullptr && format == 8 && count > 0) {
      address = std::string(reinterpret_cast<const char*>(data), count);
    }
    if (data != nullptr) XFree(data);
  }
  XCloseDisplay(display);
  return address;
}

// Asks the session bus for the accessibility bus, over a connection of its
// own so that GTK's and WebKit's shared one is not made here.
std::optional<std::string> SessionBusAddress() {
  const std::unique_ptr<gchar, Free> bus(
      g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return std::nullopt;
  const auto flags =
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  const std::unique_ptr<GDBusConnection, ObjectUnref> connection(
      g_dbus_connection_new_for_address_sync(bus.get(), flags, nullptr, nullptr, nullptr));
  if (!connection) return std::nullopt;
  GVariant* reply = g_dbus_connection_call_sync(
      connection.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kAccessibilityLookupMs, nullptr, nullptr);
  std::optional<std::string> address;
  if (reply != nullptr) {
    const char* text = nullptr;
    g_variant_get(reply, "(&s)", &text);
    if (text != nullptr && *text != '\0') address = std::string(text);
    g_variant_unref(reply);
  }
  g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
  return address;
}

void SettleSessionBus() {
  const std::optional<std::string> named = Environment("DBUS_SESSION_BUS_ADDRESS");
  if (!named) return;
  const std::string live = LiveBusEntries(*named);
  if (live.empty()) {
    g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
  } else if (live != *named) {
    g_setenv("DBUS_SESSION_BUS_ADDRESS", live.c_str(), TRUE);
  }
}

void SettleAccessibilityBus() {
  using Lookup = std::optional<std::string> (*)();
  constexpr Lookup kLookups[] = {[] { return Environment("AT_SPI_BUS_ADDRESS"); },
                                 RootWindowAddress, SessionBusAddress};
  bool found = false;
  for (const Lookup lookup : kLookups) {
    const std::optional<std::string> address = lookup();
    if (!address) continue;
    found = true;
    const std::string live = LiveBusEntries(*address);
    if (!live.empty()) {
      g_setenv("AT_SPI_BUS_ADDRESS", live.c_str(), TRUE);
      return;
    }
  }
  if (!found) return;
  // Every accessibility bus named is gone. An abstract socket has no folder
  // for the sandbox to bind, and its random name has no server.
  g_setenv("NO_AT_BRIDGE", "1", TRUE);
  const std::unique_ptr<gchar, Free> name(g_uuid_string_random());
  const std::string nowhere = std::string("unix:abstract=no-accessibility-bus-") + name.get();
  g_setenv("AT_SPI_BUS_ADDRESS", nowhere.c_str(), TRUE);
}

}  // namespace

std::string LiveBusEntries(const std::string& addresses) {
  std::string live;
  std::size_t start = 0;
  while (start <= addresses.size()) {
    std::size_t end = addresses.find(';', start);
    if (end == std::string::npos) end = addresses.size();
    const std::string entry = addresses.substr(start, end - start);
    start = end + 1;
    if (entry.empty() || !Answers(entry)) continue;
    if (!live.empty()) live += ';';
    live += entry;
  }
  return live;
}

void SettleBusEnvironment() {
  SettleSessionBus();
  SettleAccessibilityBus();
}

}  // namespace platform::gtk
