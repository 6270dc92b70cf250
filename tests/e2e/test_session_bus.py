"""The launcher starts whatever state the session bus and its accessibility
bus are in: left behind by another login, pointing at a folder that is gone,
or missing. Each time it reaches its login page, stays up, keeps its web
process in the sandbox, and joins an accessibility bus that answers."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

import harness
from layout import LOGIN_SIZE

LOGIN_PAGE = "/kdrs/wd/index.html"
# A player's environment: no bus named, the accessibility bridge on.
PLAYER_ENV = {"DBUS_SESSION_BUS_ADDRESS": None, "AT_SPI_BUS_ADDRESS": None, "NO_AT_BRIDGE": None}


def parent_of(pid):
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8") as f:
            # The name in parentheses may hold spaces; the parent follows it.
            return int(f.read().rsplit(")", 1)[1].split()[1])
    except (FileNotFoundError, ProcessLookupError, IndexError, ValueError):
        return None


def program_of(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return os.path.basename(f.read().split(b"\0", 1)[0].decode(errors="replace"))
    except (FileNotFoundError, ProcessLookupError):
        return ""


def ancestors_up_to(pid, top):
    """The processes between pid and its ancestor top, pid first; None when
    top is no ancestor of pid."""
    chain = []
    while pid is not None and pid > 1:
        if pid == top:
            return chain
        chain.append(pid)
        pid = parent_of(pid)
    return None


def web_processes_of(launcher_pid):
    """The launcher's web processes, each with the programs between it and
    the launcher."""
    found = {}
    for pid in (int(p) for p in os.listdir("/proc") if p.isdigit()):
        if program_of(pid) != "WebKitWebProcess":
            continue
        chain = ancestors_up_to(pid, launcher_pid)
        if chain:
            found[pid] = [program_of(p) for p in chain[1:]]
    return found


def set_root_accessibility_address(address):
    if address is None:
        harness.run("xprop", "-root", "-remove", "AT_SPI_BUS")
    else:
        harness.run("xprop", "-root", "-f", "AT_SPI_BUS", "8s", "-set", "AT_SPI_BUS", address)


def bus_call(address, *call, check=True):
    return harness.run("dbus-send", f"--bus={address}", "--print-reply", *call, check=check)


def bus_peer_pids(address):
    """The processes with a connection to the bus at address."""
    names = re.findall(r'string "(:[0-9.]+)"', bus_call(
        address, "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus.ListNames"))
    pids = set()
    for name in names:
        # A peer may leave between the two calls.
        out = bus_call(address, "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                       "org.freedesktop.DBus.GetConnectionUnixProcessID", f"string:{name}",
                       check=False)
        m = re.search(r"uint32 (\d+)", out)
        if m:
            pids.add(int(m.group(1)))
    return pids


class PrivateSessionBus:
    """A session bus of the test's own, as a login has one; its accessibility
    bus starts on demand with its socket in `runtime`."""

    def __init__(self, root, runtime):
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
        self.process = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1",
             f"--address=unix:path={os.path.join(root, 'session-bus')}"],
            env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.process.stdout.readline().strip()
        if not self.address:
            raise AssertionError("the private session bus did not start")

    def accessibility_address(self):
        """Starts the accessibility bus and returns its address."""
        out = bus_call(self.address, "--dest=org.a11y.Bus", "/org/a11y/bus",
                       "org.a11y.Bus.GetAddress")
        return re.search(r'string "([^"]+)"', out).group(1)

    def stop(self):
        # The accessibility bus launcher ends with the bus it was started on.
        self.process.terminate()
        self.process.wait(timeout=10)
        self.process.stdout.close()


class SessionBusTest(harness.LauncherTestCase):

    def private_bus(self, runtime):
        bus = PrivateSessionBus(self.root, runtime)
        self.addCleanup(bus.stop)
        return bus

    def without_autolaunch(self, home):
        """No session bus can be started for this home, as on a desktop without
        dbus-launch: the one on its PATH fails."""
        stand_in = os.path.join(home.bin, "dbus-launch")
        with open(stand_in, "w", encoding="utf-8") as f:
            f.write("#!/bin/sh\nexit 1\n")
        os.chmod(stand_in, 0o755)

    def assert_starts(self, launcher):
        """The launcher shows its login window with the login page and stays up,
        its web process in a sandbox of its own."""
        pages_before = len(self.portal.requests(LOGIN_PAGE))

        def page_requested():
            if not launcher.alive():
                raise AssertionError(f"the launcher ended ({launcher.process.returncode}):\n"
                                     + launcher.output())
            return len(self.portal.requests(LOGIN_PAGE)) > pages_before
        harness.wait_for(page_requested, timeout=40, what="the login page request")
        harness.wait_for(lambda: [w for w in harness.windows_of(launcher.process.pid)
                                  if harness.geometry(w)[2:] == LOGIN_SIZE],
                         timeout=20, what="the login window")
        web = harness.wait_for(lambda: web_processes_of(launcher.process.pid),
                               what="the web process")
        own_namespace = os.readlink(f"/proc/{launcher.process.pid}/ns/pid")
        for pid, wrappers in web.items():
            self.assertIn("bwrap", wrappers)
            self.assertNotEqual(os.readlink(f"/proc/{pid}/ns/pid"), own_namespace)
        self.assertTrue(launcher.alive(), launcher.output())

    def test_a_second_home_starts_after_the_first_ones_folder_is_gone(self):
        # The first launcher on the display may autolaunch the session bus,
        # whose accessibility bus then lives in this home's runtime folder.
        first_root = tempfile.mkdtemp(prefix="kx-e2e-first-")
        self.addCleanup(shutil.rmtree, first_root, True)
        first = self.start_launcher(home=harness.Home(first_root), env=PLAYER_ENV)
        self.assert_starts(first)
        first.stop()
        shutil.rmtree(first_root)
        self.assert_starts(self.start_launcher(env=PLAYER_ENV))

    def test_a_session_bus_address_whose_folder_is_gone(self):
        set_root_accessibility_address(None)
        self.without_autolaunch(self.home)
        gone = os.path.join(self.root, "gone", "bus")
        self.assert_starts(self.start_launcher(
            env=dict(PLAYER_ENV, DBUS_SESSION_BUS_ADDRESS=f"unix:path={gone}")))

    def test_an_accessibility_bus_whose_folder_is_gone(self):
        runtime = os.path.join(self.root, "other-login")
        bus = self.private_bus(runtime)
        self.assertIn(runtime, bus.accessibility_address())
        shutil.rmtree(runtime)
        self.assert_starts(self.start_launcher(
            env=dict(PLAYER_ENV, DBUS_SESSION_BUS_ADDRESS=bus.address)))

    def test_no_session_bus_to_be_found_or_started(self):
        set_root_accessibility_address(None)
        self.without_autolaunch(self.home)
        self.assert_starts(self.start_launcher(env=PLAYER_ENV))

    def test_a_live_accessibility_bus_is_joined_past_a_stale_root_window_address(self):
        bus = self.private_bus(os.path.join(self.root, "login"))
        live = bus.accessibility_address()
        set_root_accessibility_address(f"unix:path={self.root}/gone/at-spi/bus_0")
        launcher = self.start_launcher(env=dict(PLAYER_ENV, DBUS_SESSION_BUS_ADDRESS=bus.address))
        self.assert_starts(launcher)
        harness.wait_for(lambda: launcher.process.pid in bus_peer_pids(live),
                         what="the launcher on the accessibility bus")


if __name__ == "__main__":
    unittest.main()
