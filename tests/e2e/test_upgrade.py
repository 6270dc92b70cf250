"""The self-upgrade, run for real: the demo portal offers a new version and
serves a signed, a tampered, a wrongly signed or an old genuine installer;
the launcher runs as root, or as an unprivileged player whose pkexec the
test answers as root."""

import json
import os
import shutil
import stat
import subprocess
import unittest
import urllib.request

import harness
import layout

NOBODY = 65534
# What pkexec leaves of the environment.
BARE_ENV = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin"}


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


def started_copy(portal):
    """Where the demo installer ran from, after checking that no other user
    could have changed it: a root-owned 0700 file in a fresh root-owned 0700
    folder of /run."""
    with open(os.path.join(portal.record_dir, "installer-path"), encoding="utf-8") as f:
        program = f.read().rstrip("\n")
    folder = os.path.dirname(program)
    assert os.path.dirname(folder) == "/run", program
    assert os.path.basename(folder).startswith("quenmoor-upgrade-"), program
    for path in (folder, program):
        st = os.lstat(path)
        assert st.st_uid == 0 and stat.S_IMODE(st.st_mode) == 0o700, (path, st)
    return program


def portal_variant(portal, name):
    url = f"http://127.0.0.1:{portal.ports['Download']}/demo/installer/{name}.exe"
    with urllib.request.urlopen(url, timeout=10) as reply:
        return reply.read()


def remove_started_copy(portal):
    path = os.path.join(portal.record_dir, "installer-path")
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            folder = os.path.dirname(f.read().rstrip("\n"))
        if folder.startswith("/run/quenmoor-upgrade-"):
            shutil.rmtree(folder, ignore_errors=True)


class UpgradeCase(harness.LauncherTestCase):

    def setUp(self):
        super().setUp()
        # No session bus: one started for an earlier test of this display
        # would lend later launchers its accessibility bus in that test's
        # removed runtime folder, which the page engine's sandbox cannot bind.
        env = self.home.env
        no_bus = "unix:path=" + os.path.join(self.root, "no-session-bus")
        self.home.env = lambda deployment: dict(env(deployment), DBUS_SESSION_BUS_ADDRESS=no_bus)

    def tearDown(self):
        remove_started_copy(self.portal)
        super().tearDown()

    def confirm_prompt(self, launcher):
        prompt = harness.find_window("升级提醒", timeout=40)
        harness.answer_dialog(prompt)
        return prompt

    def assert_upgrade_failed(self, launcher, prompt):
        """The player is told, the windows are back, nothing ran or was kept."""
        failure = harness.wait_for(
            lambda: [w for w in harness.windows_of(launcher.process.pid)
                     if harness.window_title(w) == "升级提醒" and w != prompt],
            timeout=30, what="the failure message")
        self.assertTrue(launcher.alive())
        self.assertIsNone(recorded_args(self.portal))
        self.assertNotIn("lastUpgradeVer", upgrade_ini(self.home))
        login = [w for w in harness.windows_of(launcher.process.pid)
                 if harness.geometry(w)[2:] == layout.LOGIN_SIZE]
        self.assertEqual(len(login), 2, "the login window and the backdrop are back")
        harness.answer_dialog(failure[0])
        launcher.stop()


class UpgradeTest(UpgradeCase):
    portal_args = ("--version-offer", "3.0.0.1", "--installer-variant", "good")

    def test_signed_installer_is_started_and_the_launcher_ends(self):
        launcher = self.start_launcher()
        self.confirm_prompt(launcher)
        code = launcher.wait(timeout=60)
        self.assertEqual(code, 0, launcher.output())
        self.assertEqual(recorded_args(self.portal), ["/S", "/KXUPGRADE"])
        self.assertNotEqual(started_copy(self.portal), installer_path(self.home))
        self.assertIn("lastUpgradeVer=3.0.0.1", upgrade_ini(self.home))
        self.assertEqual(len(self.portal.requests("/Orlo/kdrs/official/app.ini")), 1)


class RejectedInstallerTest(UpgradeCase):
    """A tampered installer, one signed by another key, and a genuine old
    installer offered as a newer version never start."""

    cases = (("3.0.0.1", "tampered"), ("3.0.0.1", "wrongkey"),
             # The version file offers 99999 with an installer genuinely
             # signed for an older version: it would otherwise run, and
             # lastUpgradeVer=99999 would keep every later upgrade away.
             ("99999", "replay"))

    def test_rejected_installers_never_start(self):
        for offer, variant in self.cases:
            with self.subTest(offer=offer, variant=variant):
                self.portal.stop()
                self.portal.extra_args = ["--version-offer", offer, "--installer-variant",
                                          variant]
                self.portal.start()
                launcher = self.start_launcher()
                prompt = self.confirm_prompt(launcher)
                harness.wait_for(
                    lambda: [r for r in self.portal.requests("/Orlo/kdrs/official/Orlokdrs.exe")],
                    timeout=30, what="the installer download")
                self.assert_upgrade_failed(launcher, prompt)
                self.assertFalse(os.path.exists(installer_path(self.home)))


class PkexecBroker:
    """A stand-in pkexec for an unprivileged launcher, answered by the test:
    the script records what it is asked to run and waits; the test runs that
    as root with a bare environment, as pkexec does once the administrator
    agreed, and the script ends with its status."""

    def __init__(self, home, root):
        self.dir = os.path.join(root, "pkexec")
        os.makedirs(self.dir)
        os.chown(self.dir, NOBODY, NOBODY)
        script = os.path.join(home.bin, "pkexec")
        with open(script, "w", encoding="utf-8") as f:
            f.write("#!/usr/bin/env python3\n"
                    "import json, os, sys, time\n"
                    f"d = {self.dir!r}\n"
                    "with open(os.path.join(d, '.request'), 'w', encoding='utf-8') as f:\n"
                    "    json.dump(sys.argv[1:], f)\n"
                    "os.rename(os.path.join(d, '.request'), os.path.join(d, 'request'))\n"
                    "while not os.path.exists(os.path.join(d, 'status')):\n"
                    "    time.sleep(0.05)\n"
                    "with open(os.path.join(d, 'status'), encoding='utf-8') as f:\n"
                    "    sys.exit(int(f.read()))\n")
        os.chmod(script, 0o755)

    def request(self):
        path = os.path.join(self.dir, "request")
        harness.wait_for(lambda: os.path.exists(path), timeout=60, what="the pkexec request")
        with open(path, encoding="utf-8") as f:
            return json.load(f)

    def run_as_root(self, argv):
        result = subprocess.run(argv, env=BARE_ENV, capture_output=True, timeout=60)
        with open(os.path.join(self.dir, ".status"), "w", encoding="utf-8") as f:
            f.write(str(result.returncode))
        os.rename(os.path.join(self.dir, ".status"), os.path.join(self.dir, "status"))
        return result.returncode


class UnprivilegedLauncher(harness.Launcher):
    """The real launcher run as the unprivileged user nobody."""

    def start(self):
        self._output = open(self.output_path, "ab")
        self.process = subprocess.Popen(
            ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
             harness.LAUNCHER] + self.args,
            env=self.home.env(self.portal.deployment), stdout=self._output,
            stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        return self


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"),
                     "needs root and setpriv to run the launcher as another user")
class UnprivilegedUpgradeTest(UpgradeCase):
    """The launcher of an unprivileged player asks pkexec to run the launcher
    itself in its verifying mode, which checks the download again as root."""

    portal_args = ("--version-offer", "3.0.0.1", "--installer-variant", "good")

    def setUp(self):
        super().setUp()
        os.chmod(self.root, 0o755)
        for folder, _, files in os.walk(self.home.home):
            os.chown(folder, NOBODY, NOBODY)
            for name in files:
                os.chown(os.path.join(folder, name), NOBODY, NOBODY, follow_symlinks=False)
        for folder in (self.home.runtime, self.home.bin):
            os.chown(folder, NOBODY, NOBODY)
        self.broker = PkexecBroker(self.home, self.root)

    def start_unprivileged(self):
        launcher = UnprivilegedLauncher(self.home, self.portal).start()
        self.launchers.append(launcher)
        return launcher

    def verifying_request(self):
        request = self.broker.request()
        self.assertEqual(request, [os.path.realpath(harness.LAUNCHER), "/VerifyInstaller",
                                   installer_path(self.home), "3001"])
        return request

    def test_the_launcher_verifies_as_root_and_starts_a_root_owned_copy(self):
        launcher = self.start_unprivileged()
        self.confirm_prompt(launcher)
        request = self.verifying_request()
        self.assertEqual(self.broker.run_as_root(request), 0)
        code = launcher.wait(timeout=60)
        self.assertEqual(code, 0, launcher.output())
        self.assertEqual(recorded_args(self.portal), ["/S", "/KXUPGRADE"])
        started_copy(self.portal)
        self.assertIn("lastUpgradeVer=3.0.0.1", upgrade_ini(self.home))

    def test_a_file_swapped_during_the_password_prompt_never_runs(self):
        launcher = self.start_unprivileged()
        prompt = self.confirm_prompt(launcher)
        request = self.verifying_request()
        # Another process of the player's replaces the checked download
        # while the administrator is asked.
        with open(installer_path(self.home), "wb") as f:
            f.write(portal_variant(self.portal, "tampered"))
        self.assertNotEqual(self.broker.run_as_root(request), 0)
        self.assert_upgrade_failed(launcher, prompt)


if __name__ == "__main__":
    unittest.main()
