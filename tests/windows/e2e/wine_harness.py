"""Shared pieces of the end-to-end tests of the Windows launcher: one Wine
prefix for the run, the demo portal of the Linux build on free loopback
ports, and launcher.exe started in that prefix. The Linux suite's harness
gives the portal and the waiting."""

import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE_DIR = os.environ.get("KX_SOURCE_DIR", "")
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))

import harness  # noqa: E402

WINDOWS_DIR = os.environ.get("KX_WINDOWS_BINARY_DIR", "")
LAUNCHER = os.path.join(WINDOWS_DIR, "launcher.exe")
RECORDER = os.path.join(WINDOWS_DIR, "tests", "windows", "e2e", "kx_record_installer.exe")
# The launcher whose pages are fetched instead of shown (Wine has no HTML
# engine, so launcher.exe's login page always fails to load there).
FETCHING_LAUNCHER = os.path.join(WINDOWS_DIR, "tests", "windows", "e2e",
                                 "kx_launcher_fetching_pages.exe")
WINE_RUN = os.path.join(SOURCE_DIR, "tools", "windows", "wine-run")
DATA_NAME = "Orlo游戏"


def windows_path(path):
    """The path as a Windows program in the prefix names it (drive Z: is /)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Prefix:
    """A fresh Wine prefix in its own folder, made on first use."""

    def __init__(self, root):
        self.path = os.path.join(root, "wine-prefix")

    def run(self, program, *args, env=None, timeout=60):
        """Runs a Windows program to its end; the CompletedProcess."""
        return subprocess.run([WINE_RUN, f"--prefix={self.path}", program, *args],
                              env=env or dict(os.environ), capture_output=True, text=True,
                              stdin=subprocess.DEVNULL, timeout=timeout)

    def start(self, program, *args, env=None):
        """Starts a Windows program and returns at once: the Popen."""
        return subprocess.Popen([WINE_RUN, f"--prefix={self.path}", program, *args],
                                env=env or dict(os.environ), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)

    def app_data(self):
        """The roaming application-data folder of the prefix's user."""
        found = glob.glob(os.path.join(self.path, "drive_c", "users", "*", "AppData", "Roaming"))
        found = [f for f in found if os.path.basename(os.path.dirname(os.path.dirname(f)))
                 != "Public"]
        if not found:
            raise AssertionError("the prefix has no application-data folder")
        return found[0]

    def data_folder(self):
        return os.path.join(self.app_data(), DATA_NAME, "kdrs")

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=self.path),
                       capture_output=True)


_shared = {}


def shared_prefix():
    """The prefix every test of the run shares: making one takes seconds."""
    if "prefix" not in _shared:
        root = tempfile.mkdtemp(prefix="kx-wine-e2e-")
        prefix = Prefix(root)
        # The first run creates the prefix.
        done = prefix.run(RECORDER, timeout=180)
        if done.returncode != 0:
            raise AssertionError(f"the prefix could not be made: {done.stderr}")
        _shared["prefix"] = prefix
        _shared["root"] = root
    return _shared["prefix"]


def stop_shared_prefix():
    if "prefix" in _shared:
        _shared.pop("prefix").stop()
        if os.environ.get("KX_KEEP_E2E") is None:
            shutil.rmtree(_shared.pop("root"), ignore_errors=True)


class WineLauncherTestCase(unittest.TestCase):
    """Each test gets the demo portal on free ports, a record folder for the
    stand-in installer and the launcher's data folder emptied."""

    portal_args = ()

    def setUp(self):
        for name in (LAUNCHER, RECORDER):
            if not os.path.exists(name):
                self.fail(f"{name} is missing: build the Windows tree first")
        self.prefix = shared_prefix()
        self.root = tempfile.mkdtemp(prefix="kx-wine-case-")
        self.portal = harness.Portal(self.root, ("--installer-payload", RECORDER) +
                                     tuple(self.portal_args)).start()
        shutil.rmtree(os.path.join(self.prefix.app_data(), DATA_NAME), ignore_errors=True)

    def tearDown(self):
        self.portal.stop()
        if os.environ.get("KX_KEEP_E2E") is None:
            shutil.rmtree(self.root, ignore_errors=True)

    def launcher_env(self):
        return dict(os.environ, QUENMOOR_DEPLOYMENT=windows_path(self.portal.deployment),
                    KX_INSTALLER_RECORD=windows_path(self.portal.record_dir))

    def run_launcher(self, *args, timeout=60):
        """Runs launcher.exe to its end: (exit code, seconds, output)."""
        started = time.monotonic()
        done = self.prefix.run(LAUNCHER, *args, env=self.launcher_env(), timeout=timeout)
        return done.returncode, time.monotonic() - started, done.stdout + done.stderr

    def settings(self):
        try:
            with open(os.path.join(self.prefix.data_folder(), "Ferrel.ini"), encoding="utf-8",
                      errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def write_settings(self, text):
        os.makedirs(self.prefix.data_folder(), exist_ok=True)
        with open(os.path.join(self.prefix.data_folder(), "Ferrel.ini"), "w",
                  encoding="utf-8") as f:
            f.write(text)

    def recorded(self, name):
        """The lines the stand-in installer recorded in one file, or None."""
        path = os.path.join(self.portal.record_dir, name)
        if not os.path.exists(path):
            return None
        with open(path, encoding="utf-8") as f:
            return f.read().splitlines()
