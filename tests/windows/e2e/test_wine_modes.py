"""The Windows launcher's special start-up modes under Wine against the
demo portal: the install and uninstall notifications send their report
and end, the desktop toggle ends at once, and none of them shows a window."""

import re
import unittest

import wine_harness
from test_modes import REPORT, MapWatcher


def tearDownModule():
    wine_harness.stop_shared_prefix()


class WindowsModesTest(wine_harness.WineLauncherTestCase):

    def test_notification_sends_one_report_and_ends(self):
        # (switch, at, e7, RunCount after): an install notification is not a
        # run of the launcher; an uninstall notification is counted.
        cases = [("/setupsucc", "2", None, 5), ("/setupsuccess", "2", None, 5),
                 ("/uninstallsucc", "6", "&e7=1", 6)]
        for switch, at, e7, runs in cases:
            with self.subTest(switch=switch):
                before = len(self.portal.requests("/ps.gif"))
                self.write_settings("[Common]\nRunCount=5\n")
                with MapWatcher() as watcher:
                    code, _, output = self.run_launcher(switch)
                self.assertEqual(code, 0, output)
                self.assertFalse(watcher.mapped(), watcher.output)
                reports = self.portal.requests("/ps.gif")[before:]
                self.assertEqual(len(reports), 1, reports)
                m = REPORT.match(reports[0]["query"])
                self.assertIsNotNone(m, reports[0]["query"])
                self.assertEqual(m.group("at"), at)
                self.assertEqual(m.group("e7"), e7)
                settings = self.settings()
                self.assertIn(f"RunCount={runs}\n", settings)
                self.assertEqual(m.group("guid"), re.search(r"GUID=(\w+)", settings).group(1))
                install_time = re.search(r"InstallTime=(.*)", settings).group(1).strip()
                self.assertEqual(m.group("e9").replace("%20", " "), install_time)

    def test_notification_ends_with_the_portal_down(self):
        self.portal.stop()
        for switch in ("/setupsucc", "/uninstallsucc"):
            with self.subTest(switch=switch):
                code, elapsed, output = self.run_launcher(switch)
                self.assertEqual(code, 0, output)
                self.assertLess(elapsed, 20)

    def test_show_desktop_ends_at_once_and_reports_nothing(self):
        with MapWatcher() as watcher:
            code, elapsed, output = self.run_launcher("/ShowDeskTop")
        self.assertEqual(code, 0, output)
        self.assertLess(elapsed, 20)
        self.assertFalse(watcher.mapped(), watcher.output)
        self.assertEqual(self.portal.requests("/ps.gif"), [])


if __name__ == "__main__":
    unittest.main()
