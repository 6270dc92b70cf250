// The session bus and accessibility bus this process and its web processes
// use. Another login, or a runtime folder that was cleaned, can leave their
// addresses pointing at sockets that are gone; the web-process sandbox binds
// the folder of each bus socket and ends the program when that folder is
// missing. These set the environment up before GTK and WebKit start.
#pragma once

#include <string>

namespace platform::gtk {

// The entries of a D-Bus address list (";"-separated) that accept a
// connection now, in their order. Unix socket entries that refuse one are
// dropped; entries of other transports are kept as given. Empty when no
// entry is left.
std::string LiveBusEntries(const std::string& addresses);

// Drops dead entries from DBUS_SESSION_BUS_ADDRESS (no entry left: unset,
// so the bus is looked up as if none was named), then finds the
// accessibility bus where GTK and WebKit look for it: AT_SPI_BUS_ADDRESS,
// the X root window's AT_SPI_BUS, the session bus. The first one that
// answers is pinned in AT_SPI_BUS_ADDRESS. When every one found is dead,
// the accessibility bridge is switched off and AT_SPI_BUS_ADDRESS names a
// socket without a folder, which nobody serves. Call before GTK starts.
void SettleBusEnvironment();

}  // namespace platform::gtk
