"""The launcher's special start-up modes, run for real: the desktop toggle
and the install and uninstall notifications against the demo portal."""

import os
import re
import subprocess
import time
import unittest

import harness


def write_settings(home, text):
    path = home.settings_path()
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


class MapWatcher:
    """Records every window mapped on the screen while it runs."""

    def __enter__(self):
        self.process = subprocess.Popen(["xev", "-root", "-event", "substructure"],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        text=True)
        time.sleep(0.3)
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        self.output = self.process.communicate(timeout=5)[0]

    def mapped(self):
        return "MapNotify" in self.output


REPORT = re.compile(
    r"^id=2&gid=1049&e1=wd&e2=Zevuruvurir&e3=kdrs&e4=(?P<guid>[0-9A-F]{32})"
    r"&e5=[0-9a-f]{32}&e6=2(?P<e7>&e7=[12])?&e8=3000&e9=(?P<e9>[^&]*)&at=(?P<at>\d)$")


class ModesTest(harness.LauncherTestCase):

    def run_launcher(self, *args, timeout=30):
        launcher = self.start_launcher(*args)
        started = time.monotonic()
        code = launcher.wait(timeout=timeout)
        return code, time.monotonic() - started, launcher

    def test_show_desktop_exits_at_once_and_maps_nothing(self):
        with MapWatcher() as watcher:
            code, elapsed, _ = self.run_launcher("/ShowDeskTop")
            time.sleep(0.2)
        self.assertEqual(code, 0)
        self.assertLess(elapsed, 10)
        self.assertFalse(watcher.mapped(), watcher.output)
        self.assertEqual(self.portal.requests("/ps.gif"), [])

    def notification_cases(self):
        # (switch, at, e7, RunCount after): an install notification is not a
        # run of the launcher; an uninstall notification is counted.
        return [("/setupsucc", "2", None, 5), ("/setupsuccess", "2", None, 5),
                ("/uninstallsucc", "6", "&e7=1", 6)]

    def test_notification_sends_one_report(self):
        for switch, at, e7, runs in self.notification_cases():
            with self.subTest(switch=switch):
                before = len(self.portal.requests("/ps.gif"))
                write_settings(self.home, "[Common]\nRunCount=5\n")
                with MapWatcher() as watcher:
                    code, elapsed, launcher = self.run_launcher(switch)
                self.assertEqual(code, 0, launcher.output())
                self.assertFalse(watcher.mapped())
                reports = self.portal.requests("/ps.gif")[before:]
                self.assertEqual(len(reports), 1, reports)
                m = REPORT.match(reports[0]["query"])
                self.assertIsNotNone(m, reports[0]["query"])
                self.assertEqual(m.group("at"), at)
                self.assertEqual(m.group("e7"), e7)
                settings = self.home.read_settings()
                self.assertIn(f"RunCount={runs}\n", settings)
                guid = re.search(r"GUID=(\w+)", settings).group(1)
                self.assertEqual(m.group("guid"), guid)
                install_time = re.search(r"InstallTime=(.*)", settings).group(1).strip()
                self.assertEqual(m.group("e9").replace("%20", " "), install_time)

    def test_notification_ends_promptly_with_the_portal_down(self):
        self.portal.stop()
        for switch in ("/setupsucc", "/uninstallsucc"):
            with self.subTest(switch=switch):
                code, elapsed, launcher = self.run_launcher(switch)
                self.assertEqual(code, 0, launcher.output())
                self.assertLess(elapsed, 15)

    def test_other_letter_case_is_a_normal_start(self):
        # "/SETUPSUCC" is no switch: the launcher shows its windows.
        launcher = self.start_launcher("/SETUPSUCC")
        harness.wait_for(lambda: harness.windows_of(launcher.process.pid), timeout=30,
                         what="the login window")
        installs = [r for r in self.portal.requests("/ps.gif") if r["query"].endswith("&at=2")]
        self.assertEqual(installs, [])


if __name__ == "__main__":
    unittest.main()
