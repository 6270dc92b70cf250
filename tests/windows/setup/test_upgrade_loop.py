"""The launcher's upgrade through the real setup programs under Wine: version
3000 installed silently; the demo portal serving a setup program built as
3001; the installed launcher refusing a tampered one and ones signed for
another version; its normal start finding 3.0.0.1 on offer, the prompt
answered through X, the download, the check and the silent start of the
genuine one from a folder only administrators can change, the old launcher
ending; that setup program
replacing the files, marking the installation as an upgrade and reporting it
with the new launcher; the uninstaller reporting and leaving only the
player's settings.

Environment: KX_SETUP and KX_LAUNCHER_EXE (the 3000 build's setup program
and the launcher it packs), KX_SETUP_NEXT and KX_LAUNCHER_EXE_NEXT (the
same for 3001), KX_FETCHING_LAUNCHER (the 3000 build's launcher whose
pages are fetched, not shown), KX_PORTAL (the demo portal)."""

import hashlib
import os
import re
import shutil
import tempfile
import time
import unittest
import urllib.request

from setup_harness import (DATA_NAME, SHORTCUT, UNINSTALL_KEY, Portal, ProcessWatch, Wine,
                           press_return, read_bytes, tree, wait_for, windows_path,
                           x_windows_named)

SETUP = os.environ["KX_SETUP"]
LAUNCHER_EXE = os.environ["KX_LAUNCHER_EXE"]
SETUP_NEXT = os.environ["KX_SETUP_NEXT"]
LAUNCHER_EXE_NEXT = os.environ["KX_LAUNCHER_EXE_NEXT"]
FETCHING_LAUNCHER = os.environ["KX_FETCHING_LAUNCHER"]

OFFER = "3.0.0.1"
COPY_NAME = "ZentoFerrelUpgrade.exe"


class UpgradeLoopTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for path in (SETUP, LAUNCHER_EXE, SETUP_NEXT, LAUNCHER_EXE_NEXT, FETCHING_LAUNCHER):
            if not os.path.exists(path):
                raise AssertionError(f"{path} is missing: build both setup programs first")
        if read_bytes(LAUNCHER_EXE) == read_bytes(LAUNCHER_EXE_NEXT):
            raise AssertionError("the 3000 and 3001 launchers are the same file")
        cls.root = tempfile.mkdtemp(prefix="kx-upgrade-loop-")
        cls.portal = Portal(cls.root, "--installer", SETUP_NEXT, "--version-offer", OFFER)
        cls.wine = Wine(cls.root)
        cls.wine.env["QUENMOOR_DEPLOYMENT"] = windows_path(cls.portal.deployment)
        cls.folder = os.path.join(cls.wine.drive, "Program Files", "Quenmoor")
        cls.launcher = os.path.join(cls.folder, "launcher.exe")

    @classmethod
    def tearDownClass(cls):
        cls.wine.stop()
        cls.portal.stop()
        if os.environ.get("KX_KEEP_E2E") is None:
            shutil.rmtree(cls.root, ignore_errors=True)

    def download(self, variant):
        """A setup program the portal serves, saved as the launcher's
        download would save it."""
        url = f"http://127.0.0.1:{self.portal.ports['Download']}/demo/installer/{variant}.exe"
        with urllib.request.urlopen(url, timeout=30) as reply:
            data = reply.read()
        path = os.path.join(self.root, f"{variant}.exe")
        with open(path, "wb") as f:
            f.write(data)
        return path, data

    def verify(self, path, version):
        """The installed launcher's check and start of a downloaded setup
        program: its exit code."""
        done = self.wine.run(self.launcher, "/VerifyInstaller", windows_path(path), version)
        return done.returncode

    def upgrade_folders(self):
        """The private folders checked setup programs run from."""
        temp = os.path.join(self.wine.drive, "windows", "temp")
        return sorted(os.path.join(temp, d) for d in os.listdir(temp)
                      if d.startswith("quenmoor-upgrade-"))

    def upgrade_copies(self):
        return [os.path.join(d, COPY_NAME) for d in self.upgrade_folders()
                if os.path.exists(os.path.join(d, COPY_NAME))]

    def install_type(self):
        data = read_bytes(self.wine.settings) or b""
        m = re.search(rb"^InstallType=(\d+)", data, re.M)
        return m and m.group(1).decode()

    def test_install_upgrade_to_3001_and_uninstall(self):
        started = time.monotonic()
        # Version 3000, installed silently by a player.
        done = self.wine.run(windows_path(SETUP), "/S")
        self.assertEqual(done.returncode, 0)
        self.assertEqual(sorted(os.listdir(self.folder)),
                         ["copyright.txt", "launcher.exe", "uninstall.exe"])
        self.assertTrue(read_bytes(self.launcher) == read_bytes(LAUNCHER_EXE))
        key = "HKLM\\" + UNINSTALL_KEY
        self.assertEqual(self.wine.reg_query(key, "DisplayVersion"), "3.0.0.0")
        first = wait_for(lambda: self.portal.reports(at=2), what="the install report")
        self.assertEqual(first[-1]["e8"], "3000")
        guid = first[-1]["e4"]
        self.assertEqual(self.install_type(), "2")

        # What the launcher refuses is never started, and changes nothing.
        refused = (("tampered", "3001"),  # one byte changed after signing
                   ("replay", "3001"),    # the 3001 setup signed for 3000
                   ("good", "3002"))      # genuine, but signed for 3001
        for variant, version in refused:
            with self.subTest(variant=variant, version=version):
                path, data = self.download(variant)
                with ProcessWatch(self.wine) as watch:
                    code = self.verify(path, version)
                self.assertEqual(code, 1)
                self.assertEqual(watch.started(COPY_NAME), [])
                self.assertFalse([a for a in watch.seen if "/KXUPGRADE" in a], watch.seen)
                self.assertEqual(hashlib.sha256(read_bytes(path)).digest(),
                                 hashlib.sha256(data).digest())
        self.assertEqual(self.upgrade_folders(), [])
        self.assertTrue(read_bytes(self.launcher) == read_bytes(LAUNCHER_EXE))
        self.assertEqual(self.portal.reports(at=3), [])

        # The installed launcher's normal start, with its pages fetched
        # instead of shown (Wine has no HTML engine, so launcher.exe's login
        # page never loads and no version check would follow): the same
        # module in the installed file's place. It finds 3.0.0.1 on offer.
        shutil.copyfile(FETCHING_LAUNCHER, self.launcher)
        with ProcessWatch(self.wine) as watch:
            old = self.wine.start(self.launcher)
            prompt = wait_for(lambda: x_windows_named("升级提醒"), what="the upgrade prompt")
            press_return(prompt[0])
            wait_for(lambda: self.portal.requests("/Orlo/kdrs/official/Orlokdrs.exe"),
                     what="the setup program's download")
            # The old launcher ends once it has started the setup program.
            self.assertEqual(old.wait(timeout=60), 0)
            report = wait_for(lambda: self.portal.reports(at=3), timeout=90,
                              what="the upgrade's install report")[-1]
            # The setup program starts the new launcher once it is done.
            wait_for(lambda: [a for a in watch.started("launcher.exe") if len(a) == 1][1:],
                     what="the new launcher's start")
        upgrade_seconds = time.monotonic() - started

        # It ran silently as an upgrade, from the administrators' copy, and
        # only it: the file the player's processes could change never ran.
        runs = watch.started(COPY_NAME)
        self.assertEqual([a[1:] for a in runs], [["/S", "/KXUPGRADE"]], watch.seen)
        self.assertRegex(runs[0][0].lower().replace("/", "\\"),
                         r"^c:\\windows\\temp\\quenmoor-upgrade-[^\\]+\\zentoferrelupgrade\.exe$")
        # The copy is the installer part of the signed file: makensis's output.
        unsigned = read_bytes(SETUP_NEXT[:-len(".exe")] + "-unsigned.exe")
        self.assertEqual([read_bytes(c) == unsigned for c in self.upgrade_copies()], [True])
        self.assertEqual(len(self.portal.requests("/Orlo/kdrs/official/app.ini")), 1)
        # Only the signed version is remembered.
        self.assertIn(b"lastUpgradeVer=3001", read_bytes(self.wine.last_upgrade))

        # The files are the 3001 build's, the installation says so, and the
        # report came from the new launcher for the same installation.
        self.assertTrue(read_bytes(self.launcher) == read_bytes(LAUNCHER_EXE_NEXT),
                        "launcher.exe is not the 3001 build")
        self.assertEqual(self.wine.reg_query(key, "DisplayVersion"), "3.0.0.1")
        self.assertEqual((report["e8"], report["e4"]), ("3001", guid))
        self.assertEqual(self.install_type(), "1")
        installs = [a for a in watch.started("launcher.exe") if a[1:] == ["/setupsucc",
                                                                           "/ShowDeskTop"]]
        self.assertEqual(len(installs), 1, watch.seen)

        # The uninstaller reports with the new launcher, then everything of
        # the launcher goes but the player's settings.
        # The copy the upgrade ran from is left for the uninstaller; it is
        # dated back as if the upgrade had been a while ago (a younger one
        # may belong to an installer still running, and stays).
        for copy in self.upgrade_copies():
            aged = time.time() - 3600
            for path in (copy, os.path.dirname(copy)):
                os.utime(path, (aged, aged))
        self.wine.run(os.path.join(self.folder, "uninstall.exe"), "/S")
        wait_for(lambda: not os.path.exists(self.folder), what="the uninstaller to finish")
        gone = wait_for(lambda: self.portal.reports(at=6), what="the uninstall report")
        self.assertEqual((gone[-1]["e8"], gone[-1]["e4"]), ("3001", guid))
        self.assertIsNone(self.wine.reg_query(key, "InstallLocation"))
        public = os.path.join(self.wine.drive, "users", "Public", "Desktop")
        menu = os.path.join(self.wine.drive, "ProgramData", "Microsoft", "Windows", "Start Menu",
                            "Programs")
        for shortcut in (menu, public):
            self.assertFalse(os.path.exists(os.path.join(shortcut, SHORTCUT)), shortcut)
        self.assertEqual(tree(os.path.join(self.wine.appdata, DATA_NAME)),
                         [os.path.join("kdrs", "Ferrel.ini")])
        self.assertIn(f"GUID={guid}".encode(), read_bytes(self.wine.settings))
        self.assertEqual(self.upgrade_folders(), [])
        print(f"\nupgrade loop: {upgrade_seconds:.1f} s from the first install to the "
              f"new launcher's start, {time.monotonic() - started:.1f} s with the uninstall")


if __name__ == "__main__":
    unittest.main()
