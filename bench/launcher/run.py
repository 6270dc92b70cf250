#!/usr/bin/env python3
"""Measures the launcher against a bare WebKitGTK program showing the same
page, in the same run under one private Xvfb: the time from process start to
the login page shown, and the PSS of the whole process tree with the login
page and with the game page.

Usage: bench/launcher/run.py BUILD_DIR [ROUNDS]"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))


def main():
    if "DISPLAY" not in os.environ:
        os.execvp(os.path.join(SOURCE, "tests", "support", "with-xvfb"),
                  ["with-xvfb", sys.executable] + sys.argv)
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    os.environ["KX_BINARY_DIR"] = build
    os.environ["NO_AT_BRIDGE"] = "1"
    import harness  # noqa: E402  (needs KX_BINARY_DIR)
    harness.set_work_area(0, 0, 1920, 1040)

    results = {key: [] for key in ("launcher start", "bare start", "launcher login PSS",
                                   "bare login PSS", "launcher game PSS", "bare game PSS")}
    for _ in range(rounds):
        for pages in ("login", "game"):
            root = tempfile.mkdtemp(prefix="kx-bench-")
            try:
                portal = harness.Portal(root, ["--pages", os.path.join(HERE, f"pages-{pages}"),
                                               "--version-offer", "3000"]).start()
                try:
                    measure(harness, build, root, portal, pages, results)
                finally:
                    portal.stop()
            finally:
                shutil.rmtree(root, ignore_errors=True)

    print(f"{'':24} {'median':>10} {'min':>10} {'max':>10}")
    for key, values in results.items():
        unit = "ms" if "start" in key else "MB"
        print(f"{key:24} {statistics.median(values):>8.0f}{unit} {min(values):>8.0f}{unit} "
              f"{max(values):>8.0f}{unit}")
    for what in ("start", "login PSS", "game PSS"):
        ratio = statistics.median(results[f"launcher {what}"]) / statistics.median(
            results[f"bare {what}"])
        print(f"ratio {what}: {ratio:.2f}")


def measure(harness, build, root, portal, pages, results):
    web = portal.ports["Web"]
    home = harness.Home(os.path.join(root, "launcher"))
    env = home.env(portal.deployment)
    login = (297, 120, 1325, 800)
    game = (0, 0, 1920, 1040)

    started = time.monotonic()
    launcher = subprocess.Popen([os.path.join(build, "launcher")], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wanted = login if pages == "login" else game
        shown = wait_for_window(harness, launcher.pid, lambda g: g == wanted)
        if pages == "login":
            results["launcher start"].append((shown - started) * 1000)
        time.sleep(3)
        results[f"launcher {pages} PSS"].append(tree_pss_kb(launcher.pid) / 1024)
    finally:
        launcher.terminate()
        launcher.wait()

    data = os.path.join(root, "bare-data")
    os.makedirs(data)
    if pages == "login":
        url, size = f"http://localhost:{web}/kdrs/wd/index.html", (681, 427)
    else:
        url = f"http://localhost:{web}/kdrs/wd/game.html?wd_username=bench&wd_entergame=1"
        size = (1920, 1013)
    started = time.monotonic()
    bare = subprocess.Popen([os.path.join(build, "bench", "launcher", "bench_bare_page"), url,
                             str(size[0]), str(size[1]), data], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        shown = wait_for_window(harness, bare.pid, lambda g: g[2:] == size)
        if pages == "login":
            results["bare start"].append((shown - started) * 1000)
        time.sleep(3)
        results[f"bare {pages} PSS"].append(tree_pss_kb(bare.pid) / 1024)
    finally:
        bare.terminate()
        bare.wait()


def wait_for_window(harness, pid, matches, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for window in harness.windows_of(pid):
            try:
                if matches(harness.geometry(window)):
                    return time.monotonic()
            except (subprocess.CalledProcessError, AttributeError):
                pass
        time.sleep(0.005)
    raise SystemExit(f"no window of process {pid} was shown")


def tree_pss_kb(root_pid):
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                parents[int(entry)] = int(fields[1])
            except OSError:
                pass
    tree, grew = {root_pid}, True
    while grew:
        grew = False
        for pid, parent in parents.items():
            if parent in tree and pid not in tree:
                tree.add(pid)
                grew = True
    total = 0
    for pid in tree:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


if __name__ == "__main__":
    main()
