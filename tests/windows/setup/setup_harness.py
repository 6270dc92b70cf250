"""Shared pieces of the setup program's tests under Wine: a private prefix,
the demo portal of the Linux build, a watch on the prefix's processes, and
the X helpers that answer the launcher's message boxes."""

import json
import os
import re
import subprocess
import threading
import time
import urllib.parse
import urllib.request

PORTAL = os.environ["KX_PORTAL"]

UNINSTALL_KEY = r"Software\Microsoft\Windows\CurrentVersion\Uninstall\Quenmoor"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
SHORTCUT = "奥洛塔恩谷.lnk"
DATA_NAME = "Orlo游戏"


def wait_for(predicate, timeout=60.0, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError(f"timed out waiting for {what}")


def windows_path(path):
    """The path as a Windows program in the prefix names it (drive Z: is /)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


class Wine:
    """A private Wine prefix."""

    def __init__(self, root):
        self.prefix = os.path.join(root, "prefix")
        self.env = dict(os.environ, WINEPREFIX=self.prefix, WINEARCH="win64", WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        subprocess.run(["wine", "wineboot", "--init"], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        subprocess.run(["wineserver", "--wait"], env=self.env, timeout=120)
        self.drive = os.path.join(self.prefix, "drive_c")
        user = os.environ.get("USER") or os.path.basename(os.path.expanduser("~")) or "root"
        self.profile = os.path.join(self.drive, "users", user)
        if not os.path.isdir(self.profile):
            users = [u for u in os.listdir(os.path.join(self.drive, "users")) if u != "Public"]
            self.profile = os.path.join(self.drive, "users", users[0])
        self.appdata = os.path.join(self.profile, "AppData", "Roaming")
        self.data = os.path.join(self.appdata, DATA_NAME, "kdrs")
        self.settings = os.path.join(self.data, "Ferrel.ini")
        self.last_upgrade = os.path.join(self.data, "Upgrade", "LastUpgrade.ini")

    def run(self, *args, timeout=120):
        return subprocess.run(["wine", *args], env=self.env, timeout=timeout,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def start(self, *args):
        """Starts a Windows program and returns at once. The process is the
        program itself, so its exit code is the program's."""
        return subprocess.Popen(["wine", *args], env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def reg_query(self, key, value):
        out = self.run("reg", "query", key, "/v", value).stdout.decode("utf-8", "replace")
        for line in out.splitlines():
            parts = line.split(None, 2)
            if len(parts) == 3 and parts[0].lower() == value.lower():
                return parts[2].strip()
        return None

    def processes(self):
        """{pid: argument vector} of the prefix's Windows programs. Wine puts
        a program's Windows path and its arguments into its command line."""
        marker = b"WINEPREFIX=" + self.prefix.encode() + b"\0"
        found = {}
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if marker not in f.read():
                        continue
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    argv = [a.decode("utf-8", "replace") for a in f.read().split(b"\0") if a]
            except OSError:
                continue
            if argv and argv[0].lower().endswith(".exe"):
                found[int(pid)] = argv
        return found

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=30)


class ProcessWatch:
    """Records every Windows program of the prefix that runs while the watch
    is open, polled often enough to see a setup program that runs for a
    second."""

    def __init__(self, wine):
        self.wine = wine
        self.seen = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._poll, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()

    def _poll(self):
        known = set()
        while not self._stop.is_set():
            for pid, argv in self.wine.processes().items():
                if (pid, tuple(argv)) not in known:
                    known.add((pid, tuple(argv)))
                    self.seen.append(argv)
            self._stop.wait(0.05)

    def started(self, name):
        """The argument vectors seen of programs whose file is called `name`."""
        return [argv for argv in list(self.seen)
                if re.split(r"[\\/]", argv[0])[-1].lower() == name.lower()]


class Portal:
    def __init__(self, root, *args):
        self.log = os.path.join(root, "portal.jsonl")
        self.deployment = os.path.join(root, "deployment.ini")
        self.process = subprocess.Popen(
            [PORTAL, "--base", "0", "--log", self.log, "--write-deployment", self.deployment,
             *args], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: os.path.exists(self.deployment) and os.path.getsize(self.deployment),
                 what="the demo portal")
        with open(self.deployment, encoding="utf-8") as f:
            self.ports = {m.group(1): int(m.group(2))
                          for m in re.finditer(r"(\w+)\s*=\s*localhost:(\d+)", f.read())}

    def requests(self, path):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as f:
            # The portal may be writing the last line right now.
            rows = [json.loads(line) for line in f if line.endswith("\n") and line.strip()]
        return [r for r in rows if r["path"] == path]

    def reports(self, at):
        return [r["params"] for r in self.requests("/ps.gif") if r["params"].get("at") == str(at)]

    def configure(self, **params):
        query = urllib.parse.urlencode(params)
        url = f"http://127.0.0.1:{self.ports['Web']}/demo/config?{query}"
        with urllib.request.urlopen(url, timeout=10) as answer:
            return answer.read()

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def x_windows_named(title):
    """The X windows mapped with exactly this title."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(title)}$"],
                         capture_output=True, text=True, timeout=20).stdout
    return [int(w) for w in out.split()]


def press_return(window):
    """Focuses a message box and presses Return in it: its default button."""
    subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], capture_output=True,
                   timeout=20)
    time.sleep(0.2)
    subprocess.run(["xdotool", "key", "Return"], capture_output=True, timeout=20)


def tree(root):
    found = []
    for folder, _, files in os.walk(root):
        found += [os.path.relpath(os.path.join(folder, f), root) for f in files]
    return sorted(found)
