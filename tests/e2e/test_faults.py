"""Faults the launcher meets beside a game: being killed at any moment while
it writes its settings, a full disk while the installer downloads, the portal
going away in the middle of a request, and a report server that never
answers. Each run against the real launcher and the demo portal under Xvfb.

KX_FAULT_KILLS sets how many times the launcher is killed (30 by default).
"""

import os
import random
import re
import signal
import subprocess
import time
import unittest

import harness
import layout

SETTINGS_NAME = "Ferrel.ini"


def parse_ini(text):
    """{(section, key): value} by the profile rules: names without regard to
    case, the first of a name wins, blanks around values dropped."""
    values = {}
    section = ""
    for line in text.splitlines():
        line = line.strip()
        if not line or line.startswith(";"):
            continue
        if line.startswith("["):
            close = line.rfind("]")
            if close > 0:
                section = line[1:close].lower()
            continue
        if "=" in line:
            key, value = line.split("=", 1)
            values.setdefault((section, key.strip().lower()), value.strip())
    return values


def write_settings(home, text):
    path = home.settings_path()
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def upgrade_folder(home):
    return os.path.join(os.path.dirname(home.settings_path()), "Upgrade")


def restart_portal(test, extra_args=()):
    """The portal again on the ports it had, so the launcher finds it."""
    ports = test.portal.ports
    args = []
    for flag, name in (("--web", "Web"), ("--login", "Login"), ("--gamelist", "GameList"),
                       ("--download", "Download"), ("--statistics", "Statistics"),
                       ("--union", "UnionStatistics"), ("--wechat", "WeChat")):
        args += [flag, str(ports[name])]
    test.portal.stop()
    os.remove(test.portal.deployment)
    test.portal = harness.Portal(test.root, list(extra_args) + args).start()
    test.assertEqual(test.portal.ports, ports)


def kill_portal(portal):
    """The portal vanishes at once: its connections are cut mid-request."""
    portal.process.kill()
    portal.process.wait()
    portal.process = None


class FaultTestCase(harness.LauncherTestCase):
    # No upgrade on offer unless a test asks for one.
    portal_args = ("--version-offer", "3.0.0.0")

    def visible(self, launcher):
        return harness.windows_of(launcher.process.pid)

    def wait_login_placed(self, launcher):
        """The login window once it is shown on the screen; its geometry."""
        def placed():
            for window in self.visible(launcher):
                x, y, width, height = harness.geometry(window)
                if x >= 0 and y >= 0 and (width, height) == layout.LOGIN_SIZE:
                    return window
            return None
        window = harness.wait_for(placed, timeout=30, what="the login window on the screen")
        return harness.geometry(window)

    def click_in_login(self, launcher, point):
        x, y, _, _ = self.wait_login_placed(launcher)
        harness.click(x + point[0], y + point[1])

    def assert_responsive(self, launcher, what):
        """A click on the official-site button opens the outside browser:
        the UI thread still takes input and acts on it."""
        before = len(self.home.browser_starts())
        self.click_in_login(launcher, layout.LOGIN_OFFICIAL_SITE.centre)
        harness.wait_for(lambda: len(self.home.browser_starts()) > before, timeout=15,
                         what=f"the outside browser after a click ({what})")
        self.assertTrue(launcher.alive(), launcher.output())


class SettingsKillTest(FaultTestCase):

    def test_killed_while_writing_the_settings_never_loses_a_key(self):
        kills = int(os.environ.get("KX_FAULT_KILLS", "30"))
        # A large file makes each write long, so many kills land inside one.
        extra = "".join(f"Key{i:06d}={'v' * 60}{i}\n" for i in range(100000))
        write_settings(self.home,
                       "[Common]\nRunCount=1\nActiveCount=0\n"
                       "[Install]\nInstallTime=2026-01-02 03:04:05\n"
                       "GUID=0123456789ABCDEF0123456789ABCDEF\n"
                       "[Extra]\n" + extra)
        path = self.home.settings_path()
        folder = os.path.dirname(path)
        durations = self.write_durations(folder)
        expected = parse_ini(self.home.read_settings())
        # The launcher rewrites these; every other key must stay as it was.
        written = {("common", "runcount"), ("common", "activecount")}
        rng = random.Random(os.environ.get("KX_FAULT_SEED", "10"))
        torn_writes = 0
        counts = []
        for attempt in range(kills):
            launcher = self.start_launcher()
            if attempt % 2 == 0 or not durations:
                # Any moment of the start.
                time.sleep(rng.uniform(0.0, 1.5))
            else:
                # Inside a write: once its new file is there, at a random
                # point of the time a write takes.
                self.wait_for_write(folder, launcher)
                time.sleep(rng.uniform(0.0, max(durations)))
            launcher.process.send_signal(signal.SIGKILL)
            launcher.wait(timeout=10)
            leftovers = [n for n in os.listdir(folder) if n.startswith(SETTINGS_NAME + ".tmp-")]
            torn_writes += bool(leftovers)
            after = parse_ini(self.home.read_settings())
            missing = [k for k in expected if k not in after]
            self.assertEqual(missing, [], f"kill {attempt}: keys lost")
            changed = [k for k, v in expected.items() if k not in written and after[k] != v]
            self.assertEqual(changed, [], f"kill {attempt}: values changed")
            run_count = int(after[("common", "runcount")])
            self.assertIn(run_count - int(expected[("common", "runcount")]), (0, 1))
            self.assertIn(after[("common", "activecount")], ("0", "1"))
            expected[("common", "runcount")] = str(run_count)
            expected[("common", "activecount")] = after[("common", "activecount")]
            counts.append(run_count)
        print(f"{kills} kills, {torn_writes} inside a write (writes take {durations} s), "
              f"run counts {counts[0]}..{counts[-1]}")
        # A new file a killed writer left is cleared by the next write.
        launcher = self.start_launcher()
        harness.wait_for(lambda: int(parse_ini(self.home.read_settings())[("common", "runcount")])
                         > counts[-1], timeout=30, what="the next run's count")
        launcher.stop()
        self.assertEqual([n for n in os.listdir(folder) if ".tmp-" in n], [])

    @staticmethod
    def writing(folder):
        return any(n.startswith(SETTINGS_NAME + ".tmp-") for n in os.listdir(folder))

    def write_durations(self, folder):
        """How long each settings write of one launcher's start takes, seen
        by its new file being there."""
        durations = []
        launcher = self.start_launcher()
        started = time.monotonic()
        began = None
        while time.monotonic() - started < 3.0:
            now = time.monotonic()
            if self.writing(folder):
                began = began or now
            elif began is not None:
                durations.append(round(now - began, 3))
                began = None
            time.sleep(0.0005)
        launcher.stop()
        return durations

    def wait_for_write(self, folder, launcher):
        deadline = time.monotonic() + 3.0
        while time.monotonic() < deadline and launcher.alive() and not self.writing(folder):
            time.sleep(0.0005)


class FullDiskTest(FaultTestCase):
    portal_args = ()  # The portal offers its newer version.

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a small file system needs root")
        super().setUp()
        self.mount = upgrade_folder(self.home)
        os.makedirs(self.mount)
        result = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k,mode=0700", "tmpfs",
                                 self.mount], capture_output=True, text=True)
        if result.returncode != 0:
            super().tearDown()
            self.skipTest("cannot mount a tmpfs here: " + result.stderr.strip())

    def tearDown(self):
        for launcher in self.launchers:
            launcher.stop()
        subprocess.run(["umount", "-l", self.mount], check=False)
        super().tearDown()

    def fill(self):
        filler = os.path.join(self.mount, "filler")
        with open(filler, "wb", buffering=0) as f:
            try:
                while True:
                    f.write(b"\0" * 4096)
            except OSError:
                pass
        # Nothing more fits.
        with self.assertRaises(OSError):
            with open(os.path.join(self.mount, "probe"), "wb", buffering=0) as f:
                f.write(b"x" * 4096)
        os.remove(os.path.join(self.mount, "probe"))

    def test_installer_download_on_a_full_disk_fails_cleanly(self):
        launcher = self.start_launcher()
        pid = launcher.process.pid
        prompt = harness.wait_for(lambda: harness.window_named(pid, "升级提醒"), timeout=30,
                                  what="the upgrade message")
        # The version file is in; now the disk is full.
        self.fill()
        harness.run("xdotool", "windowfocus", "--sync", str(prompt))
        harness.run("xdotool", "key", "Return")
        harness.wait_for(lambda: self.portal.requests("/Orlo/kdrs/official/Orlokdrs.exe"),
                         timeout=15, what="the installer request")
        failure = harness.wait_for(lambda: harness.window_named(pid, "升级提醒"), timeout=30,
                                   what="the upgrade failure message")
        self.assertNotEqual(failure, prompt)
        harness.run("xdotool", "windowfocus", "--sync", str(failure))
        harness.run("xdotool", "key", "Return")
        harness.wait_for(lambda: harness.window_named(pid, "升级提醒") is None, timeout=15,
                         what="the failure message closed")
        # The partial installer goes once the failure is told; nothing else
        # was left behind.
        harness.wait_for(lambda: "ZentoFerrelUpgrade.exe" not in os.listdir(self.mount),
                         timeout=10, what="the partial installer deleted")
        self.assertEqual([n for n in os.listdir(self.mount) if ".tmp" in n or "run-" in n], [])
        # The login window is back and still takes input.
        self.assert_responsive(launcher, "after the failed upgrade")
        self.assertNotIn("lastupgradever", self.read_last_upgrade())

    def read_last_upgrade(self):
        try:
            with open(os.path.join(self.mount, "LastUpgrade.ini"), encoding="utf-8") as f:
                return f.read().lower()
        except FileNotFoundError:
            return ""


class PortalGoneTest(FaultTestCase):
    """The portal is killed while a request of each kind hangs on it."""

    def start_with(self, settings, stall, path_prefix):
        """A launcher whose request to `path_prefix` is stalled, then the
        portal killed while it hangs; the portal comes back afterwards."""
        restart_portal(self, ["--version-offer", "3.0.0.0"] + (["--stall", stall] if stall else []))
        write_settings(self.home, settings)
        launcher = self.start_launcher()
        harness.wait_for(lambda: self.portal.requests(path_prefix), timeout=30,
                         what=f"the request for {path_prefix}")
        time.sleep(0.3)
        kill_portal(self.portal)
        return launcher

    def stall_url(self):
        return f"http://localhost:{self.portal.ports['Web']}/demo/stall"

    def test_login_page_load_cut_shows_the_error_panel_and_retries(self):
        launcher = self.start_with("", "web", "/kdrs/wd/index.html")
        harness.wait_for(lambda: "ErrorUrl=" in self.home.read_settings(), timeout=30,
                         what="the failed load recorded")
        self.assertIn("/kdrs/wd/index.html", self.home.read_settings())
        self.wait_login_placed(launcher)
        restart_portal(self, ["--version-offer", "3.0.0.0"])
        self.click_in_login(launcher, layout.LOGIN_STATUS.centre)
        harness.wait_for(lambda: self.portal.requests("/kdrs/wd/index.html"), timeout=30,
                         what="the login page asked for again")
        self.assert_responsive(launcher, "after the retry")

    def test_version_file_cut_offers_nothing(self):
        launcher = self.start_with(f"[Common]\nVersionCheck={self.stall_url()}\n", "",
                                   "/demo/stall")
        time.sleep(1.0)
        self.assertIsNone(harness.window_named(launcher.process.pid, "升级提醒"))
        self.assert_responsive(launcher, "after the version file")

    def test_installer_download_cut_recovers_the_windows(self):
        restart_portal(self)  # Offering its newer version.
        write_settings(self.home, f"[Common]\nVersionDownLoad={self.stall_url()}\n")
        launcher = self.start_launcher()
        pid = launcher.process.pid
        prompt = harness.wait_for(lambda: harness.window_named(pid, "升级提醒"), timeout=30,
                                  what="the upgrade message")
        harness.run("xdotool", "windowfocus", "--sync", str(prompt))
        harness.run("xdotool", "key", "Return")
        harness.wait_for(lambda: self.portal.requests("/demo/stall"), timeout=15,
                         what="the installer request")
        time.sleep(0.3)
        kill_portal(self.portal)
        failure = harness.wait_for(lambda: harness.window_named(pid, "升级提醒"), timeout=30,
                                   what="the upgrade failure message")
        harness.run("xdotool", "windowfocus", "--sync", str(failure))
        harness.run("xdotool", "key", "Return")
        harness.wait_for(
            lambda: "ZentoFerrelUpgrade.exe" not in os.listdir(upgrade_folder(self.home)),
            timeout=10, what="the partial installer deleted")
        self.assert_responsive(launcher, "after the installer")

    def test_activity_report_cut_leaves_the_login_window_working(self):
        launcher = self.start_with("", "statistics", "/ps.gif")
        time.sleep(1.0)
        self.assert_responsive(launcher, "after the activity report")

    def test_union_report_cut_leaves_the_login_window_working(self):
        restart_portal(self, ["--version-offer", "3.0.0.0", "--stall", "union"])
        launcher = self.start_launcher()
        # The click opens the outside browser and sends a union report.
        self.assert_responsive(launcher, "the first click")
        harness.wait_for(lambda: self.portal.requests("/web/ajax7"), timeout=15,
                         what="the union report")
        kill_portal(self.portal)
        time.sleep(1.0)
        self.assert_responsive(launcher, "after the union report")

    def test_install_report_cut_ends_the_notification(self):
        restart_portal(self, ["--stall", "statistics"])
        launcher = self.start_launcher("/setupsucc")
        harness.wait_for(lambda: self.portal.requests("/ps.gif"), timeout=30,
                         what="the install report")
        kill_portal(self.portal)
        started = time.monotonic()
        self.assertEqual(launcher.wait(timeout=15), 0, launcher.output())
        self.assertLess(time.monotonic() - started, 10)


class SilentReportServerTest(FaultTestCase):
    # Accepts the report and never answers.
    portal_args = ("--stall", "statistics")
    # The transfer gives up after 30 seconds without a byte (and a connect
    # time-out that a listening server never reaches).
    TRANSFER_TIMEOUT = 30

    def test_notification_mode_ends_by_the_transfer_time_out(self):
        started = time.monotonic()
        launcher = self.start_launcher("/setupsucc")
        harness.wait_for(lambda: self.portal.requests("/ps.gif"), timeout=30,
                         what="the install report")
        code = launcher.wait(timeout=self.TRANSFER_TIMEOUT + 20)
        elapsed = time.monotonic() - started
        self.assertEqual(code, 0, launcher.output())
        print(f"the notification process ended after {elapsed:.1f} s")
        self.assertGreater(elapsed, self.TRANSFER_TIMEOUT - 5)
        self.assertLess(elapsed, self.TRANSFER_TIMEOUT + 15)


if __name__ == "__main__":
    unittest.main()
