"""The Windows setup program, run for real under Wine in a private prefix:
silent installs for all users and for the current user, the install report
the installed launcher sends to the demo portal, the settings value the
setup program owns, an upgrade over an installation, and the uninstaller,
which leaves the player's settings and nothing else.

Environment: KX_SETUP (the signed setup program), KX_LAUNCHER_EXE (the
launcher it packs), KX_PORTAL (the demo portal), KX_SOURCE_DIR."""

import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

SETUP = os.environ["KX_SETUP"]
LAUNCHER_EXE = os.environ["KX_LAUNCHER_EXE"]
PORTAL = os.environ["KX_PORTAL"]
SOURCE = os.environ["KX_SOURCE_DIR"]

UNINSTALL_KEY = r"Software\Microsoft\Windows\CurrentVersion\Uninstall\Quenmoor"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
SHORTCUT = "奥洛塔恩谷.lnk"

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


def wait_for(predicate, timeout=60.0, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError(f"timed out waiting for {what}")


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
        self.data = os.path.join(self.appdata, "Orlo游戏", "kdrs")
        self.settings = os.path.join(self.data, "Ferrel.ini")

    def run(self, *args, timeout=120):
        return subprocess.run(["wine", *args], env=self.env, timeout=timeout,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def reg_query(self, key, value):
        out = self.run("reg", "query", key, "/v", value).stdout.decode("utf-8", "replace")
        for line in out.splitlines():
            parts = line.split(None, 2)
            if len(parts) == 3 and parts[0].lower() == value.lower():
                return parts[2].strip()
        return None

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=30)


class Portal:
    def __init__(self, root):
        self.log = os.path.join(root, "portal.jsonl")
        self.deployment = os.path.join(root, "deployment.ini")
        self.process = subprocess.Popen(
            [PORTAL, "--base", "0", "--log", self.log, "--write-deployment", self.deployment],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: os.path.exists(self.deployment) and os.path.getsize(self.deployment),
                 what="the demo portal")

    def reports(self, at):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as f:
            rows = [json.loads(line) for line in f if line.strip()]
        return [r["params"] for r in rows
                if r["path"] == "/ps.gif" and r["params"].get("at") == str(at)]

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def tree(root):
    found = []
    for folder, _, files in os.walk(root):
        found += [os.path.relpath(os.path.join(folder, f), root) for f in files]
    return sorted(found)


class SetupTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="kx-setup-")
        cls.portal = Portal(cls.root)
        cls.wine = Wine(cls.root)
        # The launcher reads the portal's addresses through the Z: drive.
        cls.wine.env["QUENMOOR_DEPLOYMENT"] = "Z:" + cls.portal.deployment.replace("/", "\\")

    @classmethod
    def tearDownClass(cls):
        cls.wine.stop()
        cls.portal.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def install(self, *switches):
        result = self.wine.run("Z:" + SETUP.replace("/", "\\"), "/S", *switches)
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
        """The settings file's bytes; without the run counter when a normal
        start of the launcher may have counted a run meanwhile."""
        with open(self.wine.settings, "rb") as f:
            data = f.read()
        if counted:
            return data
        return b"".join(line for line in data.splitlines(keepends=True)
                        if not line.startswith(b"RunCount="))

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
        upgraded = expected.replace(b"InstallType=2", b"InstallType=1").replace(b"RunCount=4\r\n", b"")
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
        self.assertEqual(self.read_settings(), expected.replace(b"InstallType=2", b"InstallType=1"))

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
