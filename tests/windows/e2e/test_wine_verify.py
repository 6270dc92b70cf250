"""The Windows launcher's verifying mode under Wine: it checks an installer
the demo portal signed (the project's recording stand-in, a real Windows
program) and starts a copy of a good one with the upgrade's switches; a
tampered, wrongly signed, truncated or replayed one never runs."""

import hashlib
import os
import unittest
import urllib.request

import wine_harness

OFFER = "3.0.0.1"
# The verifying mode is given the offer as the number it reads as.
OFFER_NUMBER = "3001"


def tearDownModule():
    wine_harness.stop_shared_prefix()


class VerifyingModeTest(wine_harness.WineLauncherTestCase):
    portal_args = ("--version-offer", OFFER)

    def fetch(self, variant):
        """The portal's installer variant, saved where a download would be."""
        url = f"http://127.0.0.1:{self.portal.ports['Download']}/demo/installer/{variant}.exe"
        with urllib.request.urlopen(url, timeout=10) as reply:
            data = reply.read()
        path = os.path.join(self.root, f"{variant}.exe")
        with open(path, "wb") as f:
            f.write(data)
        return path, hashlib.sha256(data).hexdigest()

    def verify(self, path, version=OFFER_NUMBER):
        return self.run_launcher("/VerifyInstaller", wine_harness.windows_path(path), version)

    def test_good_installer_copy_starts_with_the_upgrade_switches(self):
        path, digest = self.fetch("good")
        code, _, output = self.verify(path)
        self.assertEqual(code, 0, output)
        args = wine_harness.harness.wait_for(lambda: self.recorded("installer-args"),
                                             what="the installer's record")
        self.assertEqual(args, ["/S", "/KXUPGRADE"])
        # A copy runs, in a fresh folder of the system's temporary folder
        # that only administrators may change, not the file the user's
        # processes can change.
        started = self.recorded("installer-path")[0].lower().replace("/", "\\")
        folder, name = started.rsplit("\\", 1)
        self.assertEqual(name, "zentoferrelupgrade.exe")
        self.assertTrue(folder.startswith("c:\\windows\\temp\\quenmoor-upgrade-"), started)
        with open(path, "rb") as f:
            self.assertEqual(hashlib.sha256(f.read()).hexdigest(), digest)

    def test_refused_installers_never_run(self):
        for variant in ("tampered", "wrongkey", "truncated", "unsigned", "replay", "relabelled"):
            with self.subTest(variant=variant):
                path, digest = self.fetch(variant)
                code, _, output = self.verify(path)
                self.assertEqual(code, 1, output)
                self.assertIsNone(self.recorded("installer-args"))
                with open(path, "rb") as f:
                    self.assertEqual(hashlib.sha256(f.read()).hexdigest(), digest,
                                     "the verifying mode never changes the file")

    def test_wrong_arguments_are_a_usage_error(self):
        path, _ = self.fetch("good")
        for args in ((wine_harness.windows_path(path),),
                     (wine_harness.windows_path(path), "3.0.x")):
            with self.subTest(args=args):
                code, _, output = self.run_launcher("/VerifyInstaller", *args)
                self.assertEqual(code, 2, output)
        self.assertIsNone(self.recorded("installer-args"))


if __name__ == "__main__":
    unittest.main()
