"""The self-upgrade, run for real: the demo portal offers a new version and
serves a signed, a tampered or a wrongly signed installer."""

import os
import time
import unittest

import harness


def upgrade_ini(home):
    path = os.path.join(home.data, "Orlo游戏", "kdrs", "Upgrade", "LastUpgrade.ini")
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def recorded_args(portal):
    path = os.path.join(portal.record_dir, "installer-args")
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as f:
        return f.read().splitlines()


def installer_path(home):
    return os.path.join(home.data, "Orlo游戏", "kdrs", "Upgrade", "ZentoFerrelUpgrade.exe")


class UpgradeTest(harness.LauncherTestCase):
    variant = "good"

    @property
    def portal_args(self):
        return ("--version-offer", "3.0.0.1", "--installer-variant", self.variant)

    def confirm_prompt(self, launcher):
        prompt = harness.find_window("升级提醒", timeout=40)
        harness.answer_dialog(prompt)
        return prompt

    def test_signed_installer_is_started_and_the_launcher_ends(self):
        launcher = self.start_launcher()
        self.confirm_prompt(launcher)
        code = launcher.wait(timeout=60)
        self.assertEqual(code, 0, launcher.output())
        self.assertEqual(recorded_args(self.portal), ["/S", "/KXUPGRADE"])
        self.assertIn("lastUpgradeVer=3.0.0.1", upgrade_ini(self.home))
        self.assertEqual(len(self.portal.requests("/Orlo/kdrs/official/app.ini")), 1)


class RejectedInstallerTest(harness.LauncherTestCase):
    """A tampered installer and one signed by another key never start."""

    variants = ("tampered", "wrongkey")

    def test_rejected_installers_never_start(self):
        for variant in self.variants:
            with self.subTest(variant=variant):
                self.portal.stop()
                self.portal.extra_args = ["--version-offer", "3.0.0.1", "--installer-variant",
                                          variant]
                self.portal.start()
                launcher = self.start_launcher()
                prompt = harness.find_window("升级提醒", timeout=40)
                harness.answer_dialog(prompt)
                # The failure brings the windows back with one message.
                harness.wait_for(
                    lambda: [r for r in self.portal.requests("/Orlo/kdrs/official/Orlokdrs.exe")],
                    timeout=30, what="the installer download")
                failure = harness.wait_for(
                    lambda: [w for w in harness.windows_of(launcher.process.pid)
                             if harness.window_title(w) == "升级提醒" and w != prompt],
                    timeout=30, what="the failure message")
                self.assertTrue(failure)
                self.assertTrue(launcher.alive())
                self.assertIsNone(recorded_args(self.portal))
                self.assertFalse(os.path.exists(installer_path(self.home)))
                self.assertNotIn("lastUpgradeVer", upgrade_ini(self.home))
                login = [w for w in harness.windows_of(launcher.process.pid)
                         if harness.geometry(w)[2:] == (1325, 800)]
                self.assertEqual(len(login), 2, "the login window and the backdrop are back")
                harness.answer_dialog(failure[0])
                launcher.stop()


if __name__ == "__main__":
    unittest.main()
