"""The Windows launcher's normal start under Wine against the demo portal,
checked through the X window state, the screen's pixels and the portal's
log. launcher.exe itself shows the login window over its backdrop; Wine has
no HTML engine, so its login page always fails to load and the error panel
shows. The rest of the road (the version check, the activity report, the
upgrade prompt and the installer's start) runs in the same module and
desktop with the page engine replaced by one that fetches the pages and
counts a page that arrives as loaded."""

import os
import subprocess
import time
import unittest

import wine_harness
from wine_harness import harness

import layout  # noqa: E402  (wine_harness puts tests/e2e on the path)

# Wine gives no work area of its own: the whole X screen.
SCREEN = (1920, 1080)
CENTRED = ((SCREEN[0] - layout.LOGIN_SIZE[0]) // 2, (SCREEN[1] - layout.LOGIN_SIZE[1]) // 2)
VERSION_FILE = "/Orlo/kdrs/official/app.ini"
INSTALLER = "/Orlo/kdrs/official/Orlokdrs.exe"


def tearDownModule():
    wine_harness.stop_shared_prefix()


def is_yellow(pixel):
    r, g, b = pixel
    return r > 150 and g > 150 and b < 100 and abs(r - g) < 40


def titled(title):
    """Mapped windows with exactly this title."""
    out = harness.run("xdotool", "search", "--onlyvisible", "--name", f"^{title}$", check=False)
    return [int(w) for w in out.split()]


def login_windows():
    """The backdrop and the login window: two mapped windows of the login
    size at the same place on the screen, or None."""
    found = [w for w in titled("Quenmoor") if harness.geometry(w)[2:] == layout.LOGIN_SIZE]
    if len(found) == 2 and len({harness.geometry(w)[:2] for w in found}) == 1:
        return found
    return None


class NormalStartCase(wine_harness.WineLauncherTestCase):

    def setUp(self):
        super().setUp()
        self.process = None

    def tearDown(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=20)
        # A launcher that was stopped leaves no window for the next test.
        harness.wait_for(lambda: not titled("Quenmoor"), timeout=20, what="the windows to go")
        super().tearDown()

    def start(self, program=wine_harness.LAUNCHER):
        self.process = self.prefix.start(program, env=self.launcher_env())
        return self.process

    def explain(self):
        """The mapped windows of the screen and the portal's last requests."""
        out = harness.run("xdotool", "search", "--onlyvisible", "--name", ".", check=False)
        lines = [f"  0x{int(w):x} {harness.window_title(w)!r} {harness.geometry(w)}"
                 for w in out.split()]
        return "mapped windows:\n%s\n%s" % ("\n".join(lines) or "  none",
                                             self.portal.describe_requests())

    def wait_login(self):
        return harness.wait_for(login_windows, timeout=60, what="the login window and backdrop",
                                explain=self.explain)

    def error_panel_shown(self):
        rows = harness.grab(*layout.at(CENTRED, layout.LOGIN_STATUS.origin),
                            *layout.LOGIN_STATUS.size)
        return harness.count_pixels(rows, is_yellow) > 30

    def version_checks(self):
        return self.portal.requests(VERSION_FILE)

    def activity_reports(self):
        return [r for r in self.portal.requests("/ps.gif") if r["query"].endswith("&at=5")]

    def close_with_yes(self):
        """The close button asks; Yes ends the launcher with code 0."""
        harness.click(*layout.at(CENTRED, layout.LOGIN_CLOSE.centre))
        question = harness.find_window("提示", timeout=20)
        harness.answer_yes_no(question, yes=True)
        self.assertEqual(self.process.wait(timeout=30), 0)


class LauncherStartTest(NormalStartCase):
    portal_args = ("--version-offer", "3.0.0.0")
    shots = os.environ.get("KX_SCREENSHOTS_DIR")

    def test_login_window_over_its_backdrop_shows_the_error_panel(self):
        self.start()
        windows = self.wait_login()
        self.assertEqual(harness.geometry(windows[0])[:2], CENTRED)
        self.assertTrue(all(harness.is_viewable(w) for w in windows))
        harness.wait_for(self.error_panel_shown, what="the error panel", explain=self.explain)
        # The control fetched the login page with the launcher's query.
        pages = self.portal.requests("/kdrs/wd/index.html")
        self.assertEqual(len(pages), 1, pages)
        self.assertIn("version=3000", pages[0]["query"])
        self.assertIn("runcount=1", pages[0]["query"])
        if self.shots:
            os.makedirs(self.shots, exist_ok=True)
            harness.run("import", "-window", "root", "-crop",
                        "%dx%d+%d+%d" % (layout.LOGIN_SIZE + CENTRED), "+repage",
                        os.path.join(self.shots, "wine-login.png"), timeout=30)
        # A page that failed asks for neither the version nor the report.
        time.sleep(1)
        self.assertEqual(self.version_checks(), [])
        self.assertEqual(self.activity_reports(), [])
        self.close_with_yes()


class FetchedPagesStartTest(NormalStartCase):
    portal_args = ("--version-offer", "3.0.0.0")

    def test_loaded_login_page_brings_one_version_check_and_one_report(self):
        self.start(wine_harness.FETCHING_LAUNCHER)
        windows = self.wait_login()
        self.assertEqual(harness.geometry(windows[0])[:2], CENTRED)
        harness.wait_for(self.version_checks, what="the version check", explain=self.explain)
        harness.wait_for(self.activity_reports, what="the activity report", explain=self.explain)
        time.sleep(1)
        self.assertEqual(len(self.version_checks()), 1)
        self.assertEqual(len(self.activity_reports()), 1)
        self.assertFalse(self.error_panel_shown())
        self.assertEqual(titled("升级提醒"), [], "3.0.0.0 is no newer version")
        self.assertIn("ActiveCount=1", self.settings())
        self.close_with_yes()


class UpgradeTest(NormalStartCase):

    def start_offer(self, variant):
        self.portal.stop()
        self.portal.extra_args = ["--installer-payload", wine_harness.RECORDER,
                                  "--version-offer", "3.0.0.1", "--installer-variant", variant]
        self.portal.start()
        self.start(wine_harness.FETCHING_LAUNCHER)
        self.wait_login()
        prompt = harness.find_window("升级提醒", timeout=60)
        harness.answer_dialog(prompt)
        return prompt

    def upgrade_ini(self):
        path = os.path.join(self.prefix.data_folder(), "Upgrade", "LastUpgrade.ini")
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def test_good_installer_starts_with_the_upgrade_switches_and_the_launcher_ends(self):
        self.start_offer("good")
        self.assertEqual(self.process.wait(timeout=60), 0)
        args = harness.wait_for(lambda: self.recorded("installer-args"), what="the installer")
        self.assertEqual(args, ["/S", "/KXUPGRADE"])
        started = self.recorded("installer-path")[0].lower()
        self.assertTrue(started.startswith("c:\\windows\\temp\\quenmoor-upgrade-"), started)
        self.assertIn("lastUpgradeVer=3.0.0.1", self.upgrade_ini())
        self.assertEqual(len(self.portal.requests(VERSION_FILE)), 1)

    def test_tampered_installer_is_refused_and_never_started(self):
        prompt = self.start_offer("tampered")
        harness.wait_for(lambda: self.portal.requests(INSTALLER), what="the installer download")
        failure = harness.wait_for(lambda: [w for w in titled("升级提醒") if w != prompt],
                                   timeout=30, what="the failure message", explain=self.explain)
        self.assertIsNone(self.process.poll())
        self.assertIsNone(self.recorded("installer-args"))
        self.assertNotIn("lastUpgradeVer", self.upgrade_ini())
        harness.answer_dialog(failure[0])
        harness.wait_for(login_windows, what="the login window and backdrop back")
        self.assertIsNone(self.process.poll())


if __name__ == "__main__":
    unittest.main()
