"""Shared pieces of the end-to-end tests: a private home, the demo portal on
free ports, the real launcher under the test's X server, and small X helpers
built on xdotool, xprop and xwininfo."""

import ctypes
import hashlib
import json
import os
import re
import shutil
import signal
import stat
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse
import urllib.request

BINARY_DIR = os.environ.get("KX_BINARY_DIR", "")
SOURCE_DIR = os.environ.get("KX_SOURCE_DIR", "")
LAUNCHER = os.path.join(BINARY_DIR, "launcher")
PORTAL = os.path.join(BINARY_DIR, "tools", "demo-portal", "demo-portal")


def wait_for(predicate, timeout=15.0, interval=0.05, what="condition", explain=None):
    """Polls until predicate() returns a true value and returns it. On a
    timeout, explain() (when given) says what the screen and the portal
    looked like, so the failure tells its own story."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            message = f"timed out waiting for {what}"
            if explain is not None:
                message += "\n" + explain()
            raise AssertionError(message)
        time.sleep(interval)


def run(*args, check=True, timeout=20):
    return subprocess.run(list(args), check=check, capture_output=True, text=True,
                          timeout=timeout).stdout


def set_work_area(left, top, right, bottom):
    """Sets the root window's work area as a window manager would."""
    run("xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA",
        f"{left}, {top}, {right - left}, {bottom - top}")


class Portal:
    """The demo portal on free loopback ports, with its request log."""

    def __init__(self, root, extra_args=()):
        self.root = root
        self.log_path = os.path.join(root, "portal-requests.jsonl")
        self.deployment = os.path.join(root, "deployment.ini")
        self.record_dir = os.path.join(root, "installer-record")
        os.makedirs(self.record_dir, exist_ok=True)
        self.extra_args = list(extra_args)
        self.process = None
        self.ports = {}

    def start(self, base=0):
        if os.path.exists(self.deployment) and base == 0:
            base = self.ports.get("Web", 0)
        args = [PORTAL, "--base", str(base), "--log", self.log_path,
                "--write-deployment", self.deployment,
                "--installer-record", self.record_dir] + self.extra_args
        self.process = subprocess.Popen(args, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        wait_for(lambda: os.path.exists(self.deployment) and os.path.getsize(self.deployment) > 0,
                 what="the demo portal's deployment file")
        self.ports = self._read_ports()
        return self

    def _read_ports(self):
        ports = {}
        with open(self.deployment, encoding="utf-8") as f:
            for line in f:
                m = re.match(r"\s*(\w+)\s*=\s*localhost:(\d+)", line)
                if m:
                    ports[m.group(1)] = int(m.group(2))
        return ports

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None

    def configure(self, **params):
        """Changes the running portal through /demo/config; names with "_"
        stand for the parameters with "-" (login_page is login-page)."""
        query = urllib.parse.urlencode({k.replace("_", "-"): v for k, v in params.items()})
        url = f"http://127.0.0.1:{self.ports['Web']}/demo/config?{query}"
        with urllib.request.urlopen(url, timeout=10) as answer:
            return answer.read().decode("utf-8")

    def describe_requests(self, last=20):
        """The last requests the portal saw, one line each."""
        lines = [f"  {e.get('time_ms', 0) % 1000000:>6} {e.get('method', '')} {e.get('host', '')} "
                 f"{e.get('target', '')[:160]}" for e in self.requests()[-last:]]
        return "portal requests (last %d, ms):\n%s" % (last, "\n".join(lines) or "  none")

    def requests(self, path_prefix=None):
        if not os.path.exists(self.log_path):
            return []
        out = []
        with open(self.log_path, encoding="utf-8") as f:
            for line in f:
                # The portal may be writing the last line right now.
                if not line.endswith("\n"):
                    break
                line = line.strip()
                if not line:
                    continue
                entry = json.loads(line)
                if path_prefix is None or entry.get("path", "").startswith(path_prefix):
                    out.append(entry)
        return out


class Home:
    """A private home, data, config and runtime folder for one launcher."""

    def __init__(self, root):
        self.root = root
        self.home = os.path.join(root, "home")
        self.data = os.path.join(self.home, ".local", "share")
        self.config = os.path.join(self.home, ".config")
        self.runtime = os.path.join(root, "runtime")
        self.bin = os.path.join(root, "bin")
        self.browser_log = os.path.join(root, "outside-browser.log")
        for d in (self.data, self.config, self.runtime, self.bin):
            os.makedirs(d, exist_ok=True)
        os.chmod(self.runtime, 0o700)
        # Changes to the launcher's environment; None removes a variable.
        self.env_overrides = {}
        self._write_browser_stand_in()

    def _write_browser_stand_in(self):
        # A recording stand-in for the outside browsers: one line of JSON per
        # start, holding the argument vector exactly as received.
        script = os.path.join(self.bin, "record-browser")
        with open(script, "w", encoding="utf-8") as f:
            f.write("#!/usr/bin/env python3\n"
                    "import json, os, sys\n"
                    f"with open({self.browser_log!r}, 'a', encoding='utf-8') as log:\n"
                    "    log.write(json.dumps({'name': os.path.basename(sys.argv[0]),"
                    " 'args': sys.argv[1:]}) + '\\n')\n")
        os.chmod(script, 0o755)
        for name in ("x-www-browser", "xdg-open"):
            target = os.path.join(self.bin, name)
            if not os.path.exists(target):
                os.symlink(script, target)

    def settings_path(self):
        return os.path.join(self.data, "Orlo游戏", "kdrs", "Ferrel.ini")

    def read_settings(self):
        try:
            with open(self.settings_path(), encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def browser_starts(self):
        if not os.path.exists(self.browser_log):
            return []
        with open(self.browser_log, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def env(self, deployment):
        env = dict(os.environ)
        env.update({
            "HOME": self.home,
            "XDG_DATA_HOME": self.data,
            "XDG_CONFIG_HOME": self.config,
            "XDG_RUNTIME_DIR": self.runtime,
            "QUENMOOR_DEPLOYMENT": deployment,
            "PATH": self.bin + os.pathsep + env.get("PATH", ""),
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
        })
        for name, value in self.env_overrides.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        return env


class Launcher:
    """The real launcher process."""

    def __init__(self, home, portal, args=(), env=None):
        self.home = home
        self.portal = portal
        self.args = list(args)
        # Changes to the home's environment; a value of None removes the name.
        self.env_changes = dict(env or {})
        self.process = None
        self.output_path = os.path.join(home.root, "launcher-output.log")

    def start(self):
        env = self.home.env(self.portal.deployment)
        for name, value in self.env_changes.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        self._output = open(self.output_path, "ab")
        self.process = subprocess.Popen([LAUNCHER] + self.args, env=env, stdout=self._output,
                                        stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        return self

    def wait(self, timeout=30):
        try:
            return self.process.wait(timeout=timeout)
        finally:
            self._output.close()

    def alive(self):
        return self.process is not None and self.process.poll() is None

    def stop(self):
        if self.alive():
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.process is not None and not self._output.closed:
            self._output.close()

    def output(self):
        with open(self.output_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def describe(self, portal=True):
        """The launcher's windows, its last output lines and (with `portal`)
        the portal's last requests: what a failure message needs."""
        if self.process is None:
            return "launcher not started"
        status = "running" if self.alive() else f"exited with {self.process.returncode}"
        parts = [f"launcher {self.process.pid} {status}", describe_windows(self.process.pid)]
        try:
            tail = self.output().splitlines()[-15:]
        except OSError:
            tail = []
        parts.append("launcher output (last lines):\n" +
                     ("\n".join("  " + line for line in tail) or "  none"))
        if portal:
            parts.append(self.portal.describe_requests())
        return "\n".join(parts)


def file_tree(root, skip=()):
    """{path below root: SHA-256 of its bytes} of every file under root,
    leaving out the folders in skip (paths below root)."""
    tree = {}
    for folder, subfolders, files in os.walk(root):
        relative = os.path.relpath(folder, root)
        subfolders[:] = [d for d in subfolders
                         if os.path.normpath(os.path.join(relative, d)) not in skip]
        for name in files:
            path = os.path.join(folder, name)
            try:
                with open(path, "rb") as f:
                    tree[os.path.relpath(path, root)] = hashlib.sha256(f.read()).hexdigest()
            except OSError:
                tree[os.path.relpath(path, root)] = None
    return tree


# X helpers -------------------------------------------------------------

def windows_of(pid, visible_only=True):
    args = ["xdotool", "search"]
    if visible_only:
        args.append("--onlyvisible")
    out = run(*args, "--pid", str(pid), check=False)
    if not out.strip():
        # GDK leaves _NET_WM_PID out where it believes it runs in a sandbox
        # (a /.flatpak-info file): the launcher's class names its windows.
        out = run(*args, "--classname", "^launcher$", check=False)
    return [int(w) for w in out.split()]


def describe_windows(pid):
    """Each window of the process as the X server and the window manager see
    it (geometry, map state, _NET_WM_STATE, WM_STATE), then the active
    window and the managed windows' stacking."""
    lines = []
    for w in windows_of(pid, visible_only=False):
        info = run("xwininfo", "-id", str(w), check=False)
        found = {key: re.search(re.escape(key) + r":\s+(\S+)", info) for key in
                 ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height",
                  "Map State")}
        if any(m is None for m in found.values()):
            lines.append(f"  0x{w:x} gone")
            continue
        x, y, width, height, mapped = (m.group(1) for m in found.values())
        # Only the top-level windows carry a title or a state.
        title = window_title(w)
        states = re.findall(r"_NET_WM_STATE_(\w+)",
                            run("xprop", "-id", str(w), "_NET_WM_STATE", check=False))
        wm_state = re.search(r"window state: (\w+)",
                             run("xprop", "-id", str(w), "WM_STATE", check=False))
        lines.append(f"  0x{w:x} {title!r} {x},{y} {width}x{height} {mapped} "
                     f"wm_state={wm_state.group(1) if wm_state else '-'} "
                     f"net_wm_state={','.join(states) or '-'}")
    active = run("xprop", "-root", "_NET_ACTIVE_WINDOW", check=False).strip()
    stacking = run("xprop", "-root", "_NET_CLIENT_LIST_STACKING", check=False).strip()
    return "windows of %d:\n%s\n  %s\n  %s" % (pid, "\n".join(lines) or "  none", active,
                                             stacking)


class WindowEvents:
    """What the X server tells about one window while a test runs: its
    configure, map and unmap notifications and each new _NET_WM_STATE,
    stamped with the time they came, to hold beside what the launcher
    asked for when a geometry does not arrive."""

    def __init__(self, window):
        self.start = time.monotonic()
        self.lines = []
        self.lock = threading.Lock()
        self.processes = []
        for command, keep in (
                (["xev", "-id", hex(window), "-event", "structure"], self._structure),
                (["xprop", "-spy", "-id", str(window), "_NET_WM_STATE"], lambda line: line)):
            process = subprocess.Popen(["stdbuf", "-oL"] + command, stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL, text=True)
            self.processes.append(process)
            threading.Thread(target=self._read, args=(process, keep), daemon=True).start()

    @staticmethod
    def _structure(line):
        # xev prints an event over several lines; the first names it and the
        # second carries the position and size.
        m = re.match(r"(\w+Notify) event, serial \d+, synthetic (\w+)", line)
        if m:
            return f"{m.group(1)} synthetic={m.group(2)}"
        m = re.search(r"\((-?\d+),(-?\d+)\), width (\d+), height (\d+)", line)
        return f"  at {m.group(1)},{m.group(2)} {m.group(3)}x{m.group(4)}" if m else None

    def _read(self, process, keep):
        for line in process.stdout:
            kept = keep(line.rstrip())
            if kept:
                with self.lock:
                    self.lines.append(f"  {time.monotonic() - self.start:7.3f} {kept.strip()}")

    def describe(self, last=40):
        with self.lock:
            lines = self.lines[-last:]
        return "X events of the window (s since watched):\n" + ("\n".join(lines) or "  none")

    def stop(self):
        for process in self.processes:
            process.terminate()
            process.wait(timeout=5)
            process.stdout.close()


def window_named(pid, title, visible_only=True):
    for w in windows_of(pid, visible_only):
        if window_title(w) == title:
            return w
    return None


def window_title(window):
    return run("xdotool", "getwindowname", str(window), check=False).strip()


def geometry(window):
    """(x, y, width, height) of a window on the screen."""
    out = run("xwininfo", "-id", str(window))
    values = {}
    for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
        m = re.search(re.escape(key) + r":\s+(-?\d+)", out)
        values[key] = int(m.group(1))
    return (values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"],
            values["Height"])


def is_viewable(window):
    out = run("xwininfo", "-id", str(window), check=False)
    return "IsViewable" in out


def click(x, y, button=1, times=1):
    # The pointer arrives from beside the point: a window mapped under a
    # pointer that never moved sees the click without having seen the
    # pointer enter, and WebKit then holds a link's new window back for
    # about 15 s.
    run("xdotool", "mousemove", "--sync", str(x + 1), str(y + 1))
    run("xdotool", "mousemove", "--sync", str(x), str(y))
    time.sleep(0.05)
    run("xdotool", "click", "--repeat", str(times), "--delay", "120", str(button), timeout=60)


def double_click(x, y):
    run("xdotool", "mousemove", "--sync", str(x), str(y))
    time.sleep(0.05)
    run("xdotool", "click", "--repeat", "2", "--delay", "80", "1")


def key(window, *keys):
    run("xdotool", "key", "--window", str(window), *keys)


def screenshot(path, window="root"):
    run("import", "-window", str(window), path, timeout=30)


class LauncherTestCase(unittest.TestCase):
    """Gives each test a private home, a running demo portal and helpers to
    start launchers; everything is stopped and removed afterwards."""

    portal_args = ()
    work_area = (0, 0, 1920, 1040)

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="kx-e2e-")
        set_work_area(*self.work_area)
        self.home = Home(self.root)
        self.portal = Portal(self.root, self.portal_args).start()
        self.launchers = []

    def tearDown(self):
        for launcher in self.launchers:
            launcher.stop()
        self.portal.stop()
        if os.environ.get("KX_KEEP_E2E") is None:
            shutil.rmtree(self.root, ignore_errors=True)

    def work_area_size(self):
        """(width, height) of the work area: the game window's size when it
        fills it."""
        left, top, right, bottom = self.work_area
        return (right - left, bottom - top)

    def start_launcher(self, *args, home=None, env=None):
        launcher = Launcher(home or self.home, self.portal, args, env).start()
        self.launchers.append(launcher)
        return launcher


def find_window(name, pid=None, timeout=20.0):
    """The first mapped window with exactly this title, waited for."""
    def look():
        args = ["xdotool", "search", "--onlyvisible"]
        if pid is not None:
            args += ["--pid", str(pid)]
        args += ["--name", f"^{re.escape(name)}$"]
        out = run(*args, check=False)
        ids = [int(w) for w in out.split()]
        return ids[0] if ids else None
    return wait_for(look, timeout=timeout, what=f"a window named {name!r}")


def answer_dialog(window, key_name="Return"):
    """Focuses a message box and presses a key in it (no window manager runs)."""
    run("xdotool", "windowfocus", "--sync", str(window), check=False)
    time.sleep(0.1)
    run("xdotool", "key", key_name)


# Helpers of the window tests ---------------------------------------------

def consecutive_ports(count=7, attempts=200):
    """The first of `count` consecutive loopback ports that are all free now;
    the demo portal's pages find each other's hosts this way (--base)."""
    import random
    import socket
    for _ in range(attempts):
        base = random.randint(20000, 60000 - count)
        sockets = []
        try:
            for port in range(base, base + count):
                s = socket.socket()
                sockets.append(s)
                s.bind(("127.0.0.1", port))
            return base
        except OSError:
            continue
        finally:
            for s in sockets:
                s.close()
    raise AssertionError("no block of free ports")


class _XImage(ctypes.Structure):
    # The leading fields of Xlib's XImage, up to the pixel layout.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class _Screen:
    """One connection to the X server of $DISPLAY, kept open, that reads the
    root window's pixels with XGetImage: a read takes about a millisecond,
    so tests can sample the screen as fast as it changes."""

    _connections = {}

    def __init__(self, display):
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XGetImage.restype = ctypes.POINTER(_XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
        x11.XDisplayWidth.argtypes = x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
        # A failed read must come back as no image, not end the test
        # process as Xlib's default error handler would.
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self.on_error = handler_type(lambda display, event: 0)
        x11.XSetErrorHandler.argtypes = [handler_type]
        x11.XSetErrorHandler(self.on_error)
        self.x11 = x11
        self.lock = threading.Lock()
        self.display = x11.XOpenDisplay(display.encode())
        if not self.display:
            raise AssertionError(f"cannot open display {display}")
        self.root = x11.XDefaultRootWindow(self.display)

    @classmethod
    def of_environment(cls):
        display = os.environ.get("DISPLAY", "")
        if display not in cls._connections:
            cls._connections[display] = cls(display)
        return cls._connections[display]

    def rgb(self, x, y, width, height):
        """Packed RGB bytes of a rectangle of the root window, cut to the
        screen, with the width and height read."""
        all_planes, z_pixmap = 0xFFFFFFFF, 2
        with self.lock:
            right = min(x + width, self.x11.XDisplayWidth(self.display, 0))
            bottom = min(y + height, self.x11.XDisplayHeight(self.display, 0))
            x, y = max(x, 0), max(y, 0)
            width, height = right - x, bottom - y
            if width <= 0 or height <= 0:
                return b"", 0, 0
            image = self.x11.XGetImage(self.display, self.root, x, y, width, height, all_planes,
                                       z_pixmap)
            if not image:
                raise AssertionError(f"cannot read the screen at {width}x{height}+{x}+{y}")
            try:
                im = image.contents
                if im.bits_per_pixel != 32 or im.byte_order != 0:
                    raise AssertionError(f"unexpected screen format: {im.bits_per_pixel} bits, "
                                         f"byte order {im.byte_order}")
                stride = im.bytes_per_line
                raw = ctypes.string_at(im.data, stride * height)
            finally:
                self.x11.XDestroyImage(image)
        out = bytearray(width * height * 3)
        for row in range(height):
            line = raw[row * stride:row * stride + width * 4]
            # Little-endian 32-bit pixels are blue, green, red, unused.
            out[row * width * 3 + 0:(row + 1) * width * 3:3] = line[2::4]
            out[row * width * 3 + 1:(row + 1) * width * 3:3] = line[1::4]
            out[row * width * 3 + 2:(row + 1) * width * 3:3] = line[0::4]
        return bytes(out), width, height


def grab_rgb(x, y, width, height):
    """The screen's pixels in a rectangle (cut to the screen) as packed RGB
    bytes."""
    return _Screen.of_environment().rgb(x, y, width, height)[0]


def grab(x, y, width, height):
    """The screen's pixels in a rectangle (cut to the screen), as rows of
    (r, g, b) tuples."""
    body, width, height = _Screen.of_environment().rgb(x, y, width, height)
    return [[tuple(body[(row * width + col) * 3:(row * width + col) * 3 + 3])
             for col in range(width)] for row in range(height)]


def count_pixels(rows, predicate):
    return sum(1 for row in rows for pixel in row if predicate(pixel))


def answer_yes_no(window, yes):
    """Answers a Yes/No message box through its buttons' mnemonics."""
    run("xdotool", "windowfocus", "--sync", str(window), check=False)
    time.sleep(0.1)
    run("xdotool", "key", "alt+y" if yes else "alt+n")
