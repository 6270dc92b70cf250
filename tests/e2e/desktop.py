"""A desktop session under the test's X server, as players run the launcher:
a private session bus, a window manager and a panel. The window manager is
chosen by KX_WM (mutter, kwin_x11, xfwm4, openbox, metacity; unset or "none"
for the bare X server)."""

import os
import re
import signal
import subprocess
import tempfile

import harness

# Each window manager's command line and the panel players run with it.
WINDOW_MANAGERS = {
    "mutter": (["mutter", "--x11", "--replace", "--sm-disable"], "tint2"),
    "kwin_x11": (["kwin_x11", "--replace"], "tint2"),
    "xfwm4": (["xfwm4", "--replace"], "xfce4-panel"),
    "openbox": (["openbox", "--sm-disable"], "tint2"),
    "metacity": (["metacity", "--replace", "--sm-disable"], "tint2"),
}

PANEL_HEIGHT = 30

# One panel across the top, with a task list and a tray.
XFCE_PANEL = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="%d"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="tasklist"/>
    <property name="plugin-2" type="string" value="systray"/>
  </property>
</channel>
""" % PANEL_HEIGHT


def chosen():
    name = os.environ.get("KX_WM", "none")
    return None if name in ("", "none") else name


def root_longs(name, window=None):
    """A 32-bit property of the root window (or of `window`) as integers;
    empty when it is not set."""
    target = ["-root"] if window is None else ["-id", str(window)]
    out = harness.run("xprop", *target, name, check=False)
    m = re.search(r"[=#](.*)$", out.strip())
    if m is None:
        return []
    return [int(v, 0) for v in re.findall(r"0x[0-9a-fA-F]+|\d+", m.group(1))]


def manager_ready():
    """The window manager announces itself: the root's check window names
    itself as its own check window (a stale one from an earlier manager
    would not exist any more)."""
    check = root_longs("_NET_SUPPORTING_WM_CHECK")
    if not check:
        return False
    return root_longs("_NET_SUPPORTING_WM_CHECK", check[0]) == check[:1]


def work_area():
    """(left, top, right, bottom) of the current work area."""
    values = root_longs("_NET_WORKAREA")
    if len(values) < 4:
        return None
    desktop = (root_longs("_NET_CURRENT_DESKTOP") or [0])[0]
    if len(values) < 4 * (desktop + 1):
        desktop = 0
    x, y, w, h = values[4 * desktop:4 * desktop + 4]
    return (x, y, x + w, y + h)


def net_wm_state(window):
    out = harness.run("xprop", "-id", str(window), "_NET_WM_STATE", check=False)
    return set(re.findall(r"_NET_WM_STATE_\w+", out))


def wm_state_iconic(window):
    """ICCCM's WM_STATE says Iconic."""
    out = harness.run("xprop", "-id", str(window), "WM_STATE", check=False)
    return "Iconic" in out


def stacking():
    """The managed client windows, bottom to top."""
    return root_longs("_NET_CLIENT_LIST_STACKING")


class Desktop:
    """The session bus, window manager and panel of one test class."""

    def __init__(self, name):
        self.name = name
        self.processes = []
        self.root = tempfile.mkdtemp(prefix="kx-desktop-")
        self.env = dict(os.environ)
        self.env.update({
            "HOME": self.root,
            "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
            "XDG_CACHE_HOME": os.path.join(self.root, "cache"),
            "XDG_DATA_HOME": os.path.join(self.root, "data"),
            "QT_QPA_PLATFORM": "xcb",
            "NO_AT_BRIDGE": "1",
            "GTK_A11Y": "none",
        })
        self.bus = None

    def start(self):
        # Services the bus starts (the panel's settings store) see the
        # session's private folders, and stay in the bus's process group,
        # which is stopped whole.
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                    env=self.env, stdout=subprocess.PIPE, text=True,
                                    start_new_session=True)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.stdout.readline().strip()
        command, panel = WINDOW_MANAGERS[self.name]
        self.spawn(command)
        harness.wait_for(manager_ready, timeout=30, what=f"{self.name} to manage the screen")
        if panel == "tint2":
            self.spawn(["tint2", "-c", self.tint2_config()])
        else:
            self.write_xfce_panel_config()
            self.spawn(["xfce4-panel", "--disable-wm-check"])
        # The panel's strut reaches the work area once the manager took it in.
        harness.wait_for(lambda: (work_area() or (0, 0))[1] >= PANEL_HEIGHT,
                         timeout=30, what=f"the panel's strut under {self.name}")
        return self

    def spawn(self, command):
        log = open(os.path.join(self.root, os.path.basename(command[0]) + ".log"), "ab")
        self.processes.append(subprocess.Popen(command, env=self.env, stdout=log,
                                               stderr=subprocess.STDOUT,
                                               stdin=subprocess.DEVNULL))
        log.close()

    def tint2_config(self):
        with open("/etc/xdg/tint2/tint2rc", encoding="utf-8") as f:
            text = f.read()
        text = re.sub(r"(?m)^panel_position = .*$", "panel_position = top center horizontal", text)
        text = re.sub(r"(?m)^panel_size = .*$", f"panel_size = 100% {PANEL_HEIGHT}", text)
        text = re.sub(r"(?m)^panel_items = .*$", "panel_items = TS", text)
        path = os.path.join(self.root, "tint2rc")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def write_xfce_panel_config(self):
        folder = os.path.join(self.env["XDG_CONFIG_HOME"], "xfce4", "xfconf",
                              "xfce-perchannel-xml")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "xfce4-panel.xml"), "w", encoding="utf-8") as f:
            f.write(XFCE_PANEL)

    def log(self, program):
        try:
            with open(os.path.join(self.root, program + ".log"), encoding="utf-8",
                      errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def gdbus_call(self, destination, path, method, *args):
        """gdbus's text of the reply on the session's bus; empty when the call
        failed."""
        result = subprocess.run(["gdbus", "call", "--session", "--dest", destination,
                                 "--object-path", path, "--method", method, *args],
                                env=self.env, capture_output=True, text=True, timeout=20)
        return result.stdout if result.returncode == 0 else ""

    def status_notifier_items(self):
        """The bus names of the tray items the panel's watcher holds."""
        reply = self.gdbus_call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                "org.freedesktop.DBus.Properties.Get",
                                "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems")
        return re.findall(r"'([^'/]+)(?:/[^']*)?'", reply)

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        if self.bus is not None:
            try:
                os.killpg(self.bus.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            self.bus.wait(timeout=10)
            self.bus.stdout.close()
        subprocess.run(["rm", "-rf", self.root], check=False)


def request_wm_state(window, add, *states):
    """Asks the window manager to add or remove _NET_WM_STATE atoms, as its
    own title-bar buttons and key bindings do (a client message to the root)."""
    import ctypes
    import ctypes.util

    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                    ("pad", ctypes.c_long * 12)]

    display = x11.XOpenDisplay(None)
    try:
        event = ClientMessage()
        event.type = 33  # ClientMessage
        event.window = window
        event.message_type = x11.XInternAtom(display, b"_NET_WM_STATE", 0)
        event.format = 32
        event.data[0] = 1 if add else 0
        for i, state in enumerate(states[:2]):
            event.data[1 + i] = x11.XInternAtom(display, state.encode(), 0)
        event.data[3] = 2  # from a pager or the user
        mask = (1 << 19) | (1 << 20)  # SubstructureNotify | SubstructureRedirect
        x11.XSendEvent(display, x11.XDefaultRootWindow(display), 0, mask, ctypes.byref(event))
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)
