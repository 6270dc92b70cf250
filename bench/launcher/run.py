#!/usr/bin/env python3
"""The launcher against a bare WebKitGTK program (bench_bare_page) showing
the same page, both in one run under one private Xvfb, against the demo
portal:

- start: from process start to the first pixel of the demo portal's login
  page on the screen, read by polling one screen pixel inside the page's
  WeChat button until it has the button's colour (bench_pixel_probe);
- the memory of the whole process tree with the login page and with the
  game page: the sum of PSS, and the distinct physical pages the tree maps
  (bench_tree_memory, which reads page frame numbers and so needs root);
- the CPU time of the program's own process (the UI process: user and
  system time from /proc/PID/stat) over a fixed window while the game page
  animates its canvas.

Each round runs both programs, in turn first, and takes the ratio launcher /
bare of each figure; the summary gives each figure's median and the ratios'
median with their spread over the rounds. A warm-up run of each program
comes first: it finds where the launcher shows its page and checks that both
programs show the same colour there. Each --before NAME=LAUNCHER adds
another launcher binary (say, a build of the tree before a change) to every
round, in rotated order with the others, so a change's ratios before and
after come from the same run.

Usage: bench/launcher/run.py BUILD_DIR [ROUNDS] [--no-game] [--before NAME=LAUNCHER]...
       [--idle SECONDS]"""

import argparse
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))

SCREEN = "1920x1080x24"
WORK_AREA = (0, 0, 1920, 1040)
LOGIN_WINDOW_SIZE = (1325, 800)
# The login page's view inside the login window, and its size.
VIEW_IN_LOGIN_WINDOW = (542, 202)
VIEW_SIZE = (681, 427)
# A point of the login page inside its WeChat button, clear of the button's
# border, rounded corner and caption: light green once the page is painted.
PROBE_IN_PAGE = (560, 247)
# The most any colour channel may differ from the warm-up's colour.
TOLERANCE = 8
GAME_WINDOW = (0, 0, 1920, 1040)
GAME_VIEW = (0, 27, 1920, 1013)
# A login page that enters the game at once, as a signed-in player does.
GAME_PAGES = os.path.join(HERE, "pages-game")
GAME_PATH = "/kdrs/wd/game.html?wd_username=bench&wd_entergame=1&wd_server=7"
# Time left to each program after its page shows, before its memory is read.
SETTLE_S = 3.0
# The window over which the UI process's CPU time is taken in the game.
CPU_WINDOW_S = 5.0
TIMEOUT_S = 30.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("rounds", nargs="?", type=int, default=10)
    parser.add_argument("--no-game", action="store_true", help="leave out the game page")
    parser.add_argument("--before", metavar="NAME=LAUNCHER", action="append", default=[],
                        help="another launcher binary to measure in the same rounds")
    parser.add_argument("--idle", metavar="SECONDS", type=float, default=0,
                        help="after the rounds, each launcher's UI-process CPU time while "
                        "it shows the login page for this long")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    os.environ["KX_BINARY_DIR"] = build
    os.environ["NO_AT_BRIDGE"] = "1"
    xvfb = start_xvfb()
    root = tempfile.mkdtemp(prefix="kx-bench-launcher-")
    try:
        import harness  # noqa: E402  (reads KX_BINARY_DIR)
        before = {}
        for entry in args.before:
            name, _, path = entry.rpartition("=")
            before[name or "before"] = os.path.abspath(path)
        Bench(harness, build, root, not args.no_game, before).run(args.rounds, args.idle)
    finally:
        shutil.rmtree(root, ignore_errors=True)
        xvfb.terminate()
        xvfb.wait()


def start_xvfb():
    """A private X server for the whole run; DISPLAY names it from now on."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", SCREEN,
                             "-nolisten", "tcp", "-noreset", "+extension", "Composite"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        ready, _, _ = select.select([read_end], [], [], 20)
        chunk = os.read(read_end, 16) if ready else b""
        if not chunk:
            xvfb.kill()
            raise SystemExit("Xvfb did not start")
        number += chunk
    os.close(read_end)
    os.environ["DISPLAY"] = ":" + number.decode().strip()
    os.environ.pop("WAYLAND_DISPLAY", None)
    return xvfb


class Bench:
    def __init__(self, harness, build, root, game, before=None):
        """`before`: further launchers to measure, binary by name."""
        self.harness = harness
        self.build = build
        # The programs of each round; the ratios are taken against "bare".
        self.launchers = {"launcher": os.path.join(build, "launcher")}
        self.launchers.update(before or {})
        self.names = list(self.launchers) + ["bare"]
        self.helpers = os.path.join(build, "bench", "launcher")
        self.root = root
        self.game = game
        harness.set_work_area(*WORK_AREA)
        # One home and one data folder for all rounds: after the warm-up
        # both programs start as they do for a returning player.
        self.home = harness.Home(os.path.join(root, "launcher"))
        self.bare_data = os.path.join(root, "bare-data")
        os.makedirs(self.bare_data)
        self.portal = self.start_portal("login-portal", [])
        self.game_portal = self.start_portal("game-portal", ["--pages", GAME_PAGES]) \
            if game else None

    def start_portal(self, name, args):
        folder = os.path.join(self.root, name)
        os.makedirs(folder)
        # The version on offer is the launcher's own: no upgrade.
        return self.harness.Portal(folder, args + ["--version-offer", "3000"]).start()

    def run(self, rounds, idle_s=0):
        try:
            self.warm_up()
            figures = []
            for number in range(rounds):
                shift = number % len(self.names)
                order = tuple(self.names[shift:] + self.names[:shift])
                figures.append(self.round(order))
                print(f"round {number + 1:2}: {' then '.join(order):16} " +
                      "  ".join(f"{key} " + "/".join(f"{value[n]:.{precision(key)}f}"
                                                     for n in self.names)
                                for key, value in figures[-1].items()), flush=True)
            report(figures)
            if idle_s > 0:
                for name in self.launchers:
                    print(f"idle CPU s on the login page over {idle_s:.0f} s  {name:>9} "
                          f"{self.idle_cpu(name, idle_s):.4f}", flush=True)
        finally:
            self.portal.stop()
            if self.game_portal:
                self.game_portal.stop()

    # Warm-up --------------------------------------------------------------

    def warm_up(self):
        env = self.home.env(self.portal.deployment)
        launcher = self.spawn([self.launchers["launcher"]], env)
        try:
            # The window is made off the screen and placed once the page loads.
            x, y, _, _ = self.wait_for_window(
                launcher.pid, lambda g: g[2:] == LOGIN_WINDOW_SIZE and on_screen(g))
            self.view = (x + VIEW_IN_LOGIN_WINDOW[0], y + VIEW_IN_LOGIN_WINDOW[1])
            self.point = (self.view[0] + PROBE_IN_PAGE[0], self.view[1] + PROBE_IN_PAGE[1])
            time.sleep(SETTLE_S + 2)
            launcher_colour = self.read_pixel()
        finally:
            self.stop(launcher)
        # The bare program loads exactly the address the launcher asked for.
        pages = [r for r in self.portal.requests("/kdrs/wd/index.html") if r["method"] == "GET"]
        if not pages:
            raise SystemExit("the launcher did not load the login page")
        self.login_url = f"http://localhost:{pages[0]['port']}{pages[0]['target']}"
        bare = self.spawn(self.bare_command(self.login_url, self.view, VIEW_SIZE), env)
        try:
            self.wait_for_window(bare.pid, lambda g: g[2:] == VIEW_SIZE)
            time.sleep(SETTLE_S + 2)
            self.colour = self.read_pixel()
        finally:
            self.stop(bare)
        red, green, blue = (self.colour >> 16) & 0xFF, (self.colour >> 8) & 0xFF, self.colour & 0xFF
        if not (green > red + 20 and green > blue + 20):
            raise SystemExit(f"the bare program shows {self.colour:06X} at {self.point}, "
                             "not the login page's green button")
        if not near(launcher_colour, self.colour):
            raise SystemExit(f"the launcher shows {launcher_colour:06X} at {self.point}, the bare "
                             f"program {self.colour:06X}: the view is not where the bench expects")
        print(f"login page: {self.login_url}, view at {self.view}, probe at {self.point} "
              f"showing {self.colour:06X}", flush=True)

    # One round ------------------------------------------------------------

    def round(self, order):
        """Each figure by program name."""
        figures = {}
        results = {name: self.login_figures(name) for name in order}
        for key in results[order[0]]:
            figures[key] = {name: results[name][key] for name in order}
        if self.game:
            results = {name: self.game_figures(name) for name in order}
            for key in results[order[0]]:
                figures[key] = {name: results[name][key] for name in order}
        return figures

    def login_figures(self, name):
        env = self.home.env(self.portal.deployment)
        if name in self.launchers:
            command = [self.launchers[name]]
        else:
            command = self.bare_command(self.login_url, self.view, VIEW_SIZE)
        process, start_ms = self.first_pixel(command, env)
        try:
            time.sleep(SETTLE_S)
            pss, distinct = self.memory(process.pid)
        finally:
            self.stop(process)
        return {"start ms": start_ms, "login PSS MiB": pss, "login distinct MiB": distinct}

    def game_figures(self, name):
        env = self.home.env(self.game_portal.deployment)
        if name in self.launchers:
            process = self.spawn([self.launchers[name]], env)
            shown = lambda g: g == GAME_WINDOW  # noqa: E731
        else:
            url = f"http://localhost:{self.game_portal.ports['Web']}{GAME_PATH}"
            process = self.spawn(self.bare_command(url, GAME_VIEW[:2], GAME_VIEW[2:]), env)
            shown = lambda g: g == GAME_VIEW  # noqa: E731
        try:
            self.wait_for_window(process.pid, shown)
            time.sleep(SETTLE_S)
            pss, distinct = self.memory(process.pid)
            start = cpu_seconds(process.pid)
            time.sleep(CPU_WINDOW_S)
            cpu = cpu_seconds(process.pid) - start
        finally:
            self.stop(process)
        return {"game PSS MiB": pss, "game distinct MiB": distinct, "game UI CPU s": cpu}

    def idle_cpu(self, name, seconds):
        """The UI process's CPU time while the login page stays shown."""
        process, _ = self.first_pixel([self.launchers[name]], self.home.env(self.portal.deployment))
        try:
            time.sleep(SETTLE_S)
            start = cpu_seconds(process.pid)
            time.sleep(seconds)
            return cpu_seconds(process.pid) - start
        finally:
            self.stop(process)

    # Measuring ------------------------------------------------------------

    def first_pixel(self, command, env):
        """Starts `command` and waits for the login page's colour at the probe
        point; the process and the milliseconds from its start."""
        probe = subprocess.Popen([os.path.join(self.helpers, "bench_pixel_probe"), "wait",
                                  str(self.point[0]), str(self.point[1]), f"{self.colour:06X}",
                                  str(TOLERANCE), str(int(TIMEOUT_S * 1000))],
                                 stdout=subprocess.PIPE, text=True)
        line = probe.stdout.readline().strip()
        if line != "ready":
            probe.wait()
            raise SystemExit(f"pixel probe: {line or 'no answer'}")
        started = time.monotonic_ns()
        process = self.spawn(command, env)
        line = probe.stdout.readline().strip()
        probe.wait()
        if not line.isdigit():
            self.stop(process)
            raise SystemExit(f"{os.path.basename(command[0])}: no page pixel ({line})")
        return process, (int(line) - started) / 1e6

    def memory(self, pid):
        """(PSS, distinct physical pages) of the process tree in MiB."""
        out = subprocess.run([os.path.join(self.helpers, "bench_tree_memory")] +
                             [str(p) for p in process_tree(pid)], check=True,
                             capture_output=True, text=True).stdout.split()
        values = dict(zip(out[::2], (int(v) for v in out[1::2])))
        return values["pss_kib"] / 1024, values["distinct_kib"] / 1024

    def read_pixel(self):
        out = subprocess.run([os.path.join(self.helpers, "bench_pixel_probe"), "read",
                              str(self.point[0]), str(self.point[1])], check=True,
                             capture_output=True, text=True).stdout
        return int(out, 16)

    # Processes ------------------------------------------------------------

    def bare_command(self, url, place, size):
        return [os.path.join(self.helpers, "bench_bare_page"), url, str(size[0]), str(size[1]),
                str(place[0]), str(place[1]), self.bare_data]

    def spawn(self, command, env):
        return subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self, process):
        """Ends the program and waits until every process of its tree is gone,
        so the next program starts on a quiet machine."""
        tree = process_tree(process.pid)
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        deadline = time.monotonic() + 10
        while True:
            left = [pid for pid in tree if alive(pid)]
            if not left:
                return
            if time.monotonic() > deadline:
                for pid in left:
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
                deadline = time.monotonic() + 10
            time.sleep(0.02)

    def wait_for_window(self, pid, matches):
        """The geometry of the first window of `pid` that `matches`."""
        deadline = time.monotonic() + TIMEOUT_S
        while time.monotonic() < deadline:
            for window in self.harness.windows_of(pid):
                try:
                    geometry = self.harness.geometry(window)
                except (subprocess.CalledProcessError, AttributeError):
                    continue
                if matches(geometry):
                    return geometry
            time.sleep(0.02)
        raise SystemExit(f"no window of process {pid} was shown")


def on_screen(geometry):
    x, y, width, height = geometry
    return x >= 0 and y >= 0 and x + width <= WORK_AREA[2] and y + height <= WORK_AREA[3]


def near(a, b):
    return all(abs(((a >> s) & 0xFF) - ((b >> s) & 0xFF)) <= TOLERANCE for s in (0, 8, 16))


def process_tree(root_pid):
    """root_pid and every process below it."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                parents[int(entry)] = int(fields[1])
            except (OSError, IndexError):
                pass
    tree, grew = [root_pid], True
    while grew:
        grew = False
        for pid, parent in parents.items():
            if parent in tree and pid not in tree:
                tree.append(pid)
                grew = True
    return tree


def cpu_seconds(pid):
    """User and system time the process has used, in seconds."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def precision(key):
    return 2 if key.endswith(" s") else 0


def alive(pid):
    """Whether pid runs (a zombie nobody reaps counts as gone)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def report(figures):
    keys = list(figures[0])
    others = [name for name in figures[0][keys[0]] if name != "bare"]
    print(f"\n{len(figures)} rounds; the programs' figures are medians, each ratio to bare "
          "is taken in its round")
    print(f"{'figure':20} {'program':>9} {'value':>9} {'bare':>9} {'ratio':>7} {'min':>6} "
          f"{'max':>6} {'middle half':>12}")
    for key in keys:
        bare = [f[key]["bare"] for f in figures]
        for name in others:
            values = [f[key][name] for f in figures]
            ratios = [f[key][name] / f[key]["bare"] if f[key]["bare"] else float("nan")
                      for f in figures]
            middle = ""
            if len(ratios) >= 4:
                low, _, high = statistics.quantiles(ratios, n=4)
                middle = f"{low:.2f}-{high:.2f}"
            digits = 3 if precision(key) else 1
            print(f"{key:20} {name:>9} {statistics.median(values):9.{digits}f} "
                  f"{statistics.median(bare):9.{digits}f} {statistics.median(ratios):7.2f} "
                  f"{min(ratios):6.2f} {max(ratios):6.2f} {middle:>12}")


if __name__ == "__main__":
    main()
