"""The Windows setup program, run for real under Wine in a private prefix:
silent installs for all users and for the current user, the install report
the installed launcher sends to the demo portal, the settings value the
setup program owns, an upgrade over an installation, and the uninstaller,
which leaves the player's settings and nothing else.

Environment: KX_SETUP (the signed setup program), KX_LAUNCHER_EXE (the
launcher it packs), KX_PORTAL (the demo portal), KX_SOURCE_DIR."""

import os
import shutil
import tempfile
import unittest

from setup_harness import (RUN_KEY, SHORTCUT, UNINSTALL_KEY, Portal, Wine, tree,
                           wait_for, windows_path)

SETUP = os.environ["KX_SETUP"]
LAUNCHER_EXE = os.environ["KX_LAUNCHER_EXE"]

# A settings file as a player's launcher leaves it: CR LF line breaks, text
# that is not ASCII, a value the setup program owns in the middle of its
# section, and the values the install-notification run would otherwise add.
SEEDED_SETTINGS = (
    "; kept as it is\r\n"
    "[Common]\r\n"
    "RunCount=4\r\n"
    "Refer=奥洛\r\n"
    "[ install ]\r\n"
    "GUID=0123456789ABCDEF0123456789ABCDEF\r\n"
    "  installtype = 7\r\n"
    "InstallTime=2026-12-01 10:00:00\r\n"
    "[Error]\r\n"
    "ErrorUrl=http://例え.example/\r\n"
).encode("utf-8")


class SetupTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="kx-setup-")
        cls.portal = Portal(cls.root)
        cls.wine = Wine(cls.root)
        # The launcher reads the portal's addresses through the Z: drive.
        cls.wine.env["QUENMOOR_DEPLOYMENT"] = windows_path(cls.portal.deployment)

    @classmethod
    def tearDownClass(cls):
        cls.wine.stop()
        cls.portal.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def install(self, *switches):
        result = self.wine.run(windows_path(SETUP), "/S", *switches)
        self.assertEqual(result.returncode, 0)

    def uninstall(self, folder):
        # The uninstaller runs on from a copy of itself; the folder going is
        # the sign that it has finished.
        self.wine.run(os.path.join(folder, "uninstall.exe"), "/S")
        wait_for(lambda: not os.path.exists(folder), what="the uninstaller to finish")

    def seed_player_files(self):
        os.makedirs(os.path.join(self.wine.data, "Upgrade"), exist_ok=True)
        with open(self.wine.settings, "wb") as f:
            f.write(SEEDED_SETTINGS)
        with open(os.path.join(self.wine.data, "Upgrade", "LastUpgrade.ini"), "w") as f:
            f.write("[version]\nlastUpgradeVer=2999\n")
        self.wine.run("reg", "add", RUN_KEY, "/v", "Quenmoor", "/d", "launcher /autorun", "/f")

    def read_settings(self, counted=True):
        """The settings file's bytes; without what a normal start of the
        launcher writes (its run counter, and the address of a page that
        failed, as every page does under Wine) when one may have run."""
        with open(self.wine.settings, "rb") as f:
            data = f.read()
        if counted:
            return data
        return b"".join(line for line in data.splitlines(keepends=True)
                        if not line.startswith((b"RunCount=", b"ErrorUrl=")))

    def check_installed(self, folder, start_menu, desktop):
        self.assertEqual(sorted(os.listdir(folder)),
                         ["copyright.txt", "launcher.exe", "uninstall.exe"])
        with open(os.path.join(folder, "launcher.exe"), "rb") as a, open(LAUNCHER_EXE, "rb") as b:
            self.assertTrue(a.read() == b.read(), "the installed launcher.exe is not the built one")
        for shortcut in (start_menu, desktop):
            self.assertTrue(os.path.isfile(os.path.join(shortcut, SHORTCUT)), shortcut)

    def test_all_users_install_report_upgrade_and_uninstall(self):
        self.seed_player_files()
        self.install()
        folder = os.path.join(self.wine.drive, "Program Files", "Quenmoor")
        public = os.path.join(self.wine.drive, "users", "Public", "Desktop")
        menu = os.path.join(self.wine.drive, "ProgramData", "Microsoft", "Windows", "Start Menu",
                            "Programs")
        self.check_installed(folder, menu, public)
        location = self.wine.reg_query("HKLM\\" + UNINSTALL_KEY, "InstallLocation")
        self.assertEqual(location, r"C:\Program Files\Quenmoor")
        self.assertEqual(self.wine.reg_query("HKLM\\" + UNINSTALL_KEY, "QuietUninstallString"),
                         r'"C:\Program Files\Quenmoor\uninstall.exe" /S')

        # Only the value the setup program owns changed: a player install.
        expected = SEEDED_SETTINGS.replace(b"  installtype = 7", b"InstallType=2")
        self.assertEqual(self.read_settings(), expected)
        report = wait_for(lambda: self.portal.reports(at=2), what="the install report")[-1]
        self.assertEqual(report["e4"], "0123456789ABCDEF0123456789ABCDEF")
        self.assertEqual(report["e8"], "3000")

        # The launcher's own upgrade over it: the same place, the settings
        # kept, and the install report says so. The new launcher starts as
        # well and may count its run.
        self.install("/KXUPGRADE")
        self.check_installed(folder, menu, public)
        upgraded = (expected.replace(b"InstallType=2", b"InstallType=1")
                    .replace(b"RunCount=4\r\n", b"")
                    .replace("ErrorUrl=http://例え.example/\r\n".encode(), b""))
        self.assertEqual(self.read_settings(counted=False), upgraded)
        wait_for(lambda: self.portal.reports(at=3), what="the upgrade's install report")

        self.uninstall(folder)
        wait_for(lambda: self.portal.reports(at=6), what="the uninstall report")
        self.assertIsNone(self.wine.reg_query("HKLM\\" + UNINSTALL_KEY, "InstallLocation"))
        self.assertIsNone(self.wine.reg_query(RUN_KEY, "Quenmoor"))
        for shortcut in (menu, public):
            self.assertFalse(os.path.exists(os.path.join(shortcut, SHORTCUT)), shortcut)
        # Everything the launcher left is gone but the player's settings.
        self.assertEqual(tree(os.path.join(self.wine.appdata, "Orlo游戏")),
                         [os.path.join("kdrs", "Ferrel.ini")])
        # The uninstall notification is a run of the launcher and is counted.
        self.assertEqual(self.read_settings(counted=False), upgraded)

    def test_current_user_install_creates_the_settings_value(self):
        shutil.rmtree(os.path.join(self.wine.appdata, "Orlo游戏"), ignore_errors=True)
        self.install("/CurrentUser")
        folder = os.path.join(self.wine.profile, "AppData", "Local", "Programs", "Quenmoor")
        menu = os.path.join(self.wine.appdata, "Microsoft", "Windows", "Start Menu", "Programs")
        self.check_installed(folder, menu, os.path.join(self.wine.profile, "Desktop"))
        self.assertIsNone(self.wine.reg_query("HKLM\\" + UNINSTALL_KEY, "InstallLocation"))
        self.assertEqual(self.wine.reg_query("HKCU\\" + UNINSTALL_KEY, "InstallLocation"),
                         "C:" + folder[len(self.wine.drive):].replace("/", "\\"))
        self.assertTrue(self.read_settings().startswith(b"[Install]\nInstallType=2\n"))

        self.uninstall(folder)
        self.assertIsNone(self.wine.reg_query("HKCU\\" + UNINSTALL_KEY, "InstallLocation"))
        self.assertEqual(tree(os.path.join(self.wine.appdata, "Orlo游戏")),
                         [os.path.join("kdrs", "Ferrel.ini")])


if __name__ == "__main__":
    unittest.main()
