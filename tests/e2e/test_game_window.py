"""The game window's settings menu and tray, run for real: the autostart
entry and its check mark, cache cleaning, reload, hiding into a real tray
host's tray (trayer docks icons under a bare X server) and back, the tray
menu's exit, the same through a StatusNotifierItem on a private session bus
with a real watcher, and the minimise fallback without a tray."""

import os
import re
import subprocess
import time
import unittest

import harness
import layout
from test_windows import WindowsTestCase

# The game window fills the work area of the window tests.
LEFT, TOP, RIGHT, BOTTOM = WindowsTestCase.work_area
FILLED = (LEFT, TOP, RIGHT - LEFT, BOTTOM - TOP)
TRAY_BUTTON = layout.from_right(FILLED, layout.GAME_TRAY)
SETTINGS_BUTTON = layout.from_right(FILLED, layout.GAME_SETTINGS)
MENU_ORIGIN = layout.from_right(FILLED, layout.GAME_SETTINGS_MENU)


def menu_open():
    """The menu's light ground is on the screen under the settings button."""
    rows = harness.grab(MENU_ORIGIN[0] + 30, MENU_ORIGIN[1] + 4, 40, 4)
    return harness.count_pixels(rows, lambda p: min(p) > 200) > 100


def autostart_check_mark():
    """A dark mark left of the third item ("开机启动")."""
    rows = harness.grab(MENU_ORIGIN[0], MENU_ORIGIN[1] + 56, 22, 34)
    return harness.count_pixels(rows, lambda p: max(p) < 120) > 5


class SettingsMenuTest(WindowsTestCase):

    def choose(self, downs):
        harness.click(*SETTINGS_BUTTON)
        harness.wait_for(menu_open, what="the settings menu")
        time.sleep(0.2)
        marked = autostart_check_mark()
        harness.run("xdotool", "key", *(["Down"] * downs), "Return")
        harness.wait_for(lambda: not menu_open(), what="the menu to close")
        return marked

    def notices(self, launcher):
        return [w for w in harness.windows_of(launcher.process.pid)
                if harness.window_title(w) == "提示"]

    def test_autostart_cache_and_reload(self):
        launcher = self.start_launcher()
        self.enter_game(launcher)
        entry = os.path.join(self.home.config, "autostart", "Quenmoor.desktop")
        self.assertFalse(self.choose(3))
        harness.wait_for(lambda: os.path.exists(entry), what="the autostart entry")
        with open(entry, encoding="utf-8") as f:
            text = f.read()
        self.assertIn(f'\nExec="{os.path.realpath(harness.LAUNCHER)}" /autorun\n', text)
        self.assertTrue(text.startswith("[Desktop Entry]\n"), text)
        self.assertTrue(self.choose(3), "the check mark follows the entry")
        harness.wait_for(lambda: not os.path.exists(entry), what="the entry's removal")
        self.assertFalse(self.choose(3))
        harness.wait_for(lambda: os.path.exists(entry), what="the autostart entry again")

        # "清理缓存": one notice once the cache is clean.
        self.choose(2)
        self.dialog(launcher)
        time.sleep(1)
        notices = self.notices(launcher)
        self.assertEqual(len(notices), 1, notices)
        harness.answer_dialog(notices[0])
        harness.wait_for(lambda: not self.notices(launcher), what="the notice to close")
        time.sleep(1)
        self.assertEqual(self.notices(launcher), [])

        # "刷新" loads the game page again.
        before = len(self.portal.requests("/kdrs/wd/game.html"))
        self.choose(1)
        harness.wait_for(lambda: len(self.portal.requests("/kdrs/wd/game.html")) > before,
                         what="the reload")
        self.assertTrue(launcher.alive())


class TrayTest(WindowsTestCase):

    def start_tray(self):
        self.tray = subprocess.Popen(
            ["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width",
             "100", "--heighttype", "pixel", "--height", "24"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.stop_tray)
        harness.wait_for(lambda: harness.run("xdotool", "search", "--onlyvisible", "--name",
                                             "^panel$", check=False).strip(),
                         what="the tray host")

    def stop_tray(self):
        self.tray.terminate()
        self.tray.wait(timeout=10)

    def tray_icon(self, launcher):
        """The launcher's docked icon: a small window of its process."""
        for w in harness.windows_of(launcher.process.pid):
            if harness.geometry(w)[2] <= 32:
                return w
        return None

    def test_hide_to_tray_restore_and_exit_from_the_tray_menu(self):
        self.start_tray()
        launcher = self.start_launcher()
        game = self.enter_game(launcher)
        harness.click(*TRAY_BUTTON)
        self.wait_gone(game)
        icon = harness.wait_for(lambda: self.tray_icon(launcher), what="the tray icon")
        x, y, w, h = harness.geometry(icon)
        harness.click(x + w // 2, y + h // 2)
        harness.wait_for(lambda: harness.is_viewable(game), what="the game window back")
        harness.wait_for(lambda: self.tray_icon(launcher) is None, what="the icon's removal")

        # Into the tray again; the tray menu's "退出" asks first.
        harness.click(*TRAY_BUTTON)
        self.wait_gone(game)
        for yes in (False, True):
            icon = harness.wait_for(lambda: self.tray_icon(launcher), what="the tray icon")
            x, y, w, h = harness.geometry(icon)
            harness.click(x + w // 2, y + h // 2, button=3)
            time.sleep(0.8)
            harness.run("xdotool", "key", "Down", "Down", "Return")
            harness.answer_yes_no(self.dialog(launcher), yes=yes)
            time.sleep(1)
            if not yes:
                self.assertFalse(harness.is_viewable(game))
                self.assertIsNotNone(self.tray_icon(launcher))
        harness.wait_for(lambda: str(game) not in harness.run(
            "xdotool", "search", "--pid", str(launcher.process.pid), check=False).split(),
            what="the game window's end")
        harness.wait_for(lambda: self.tray_icon(launcher) is None, what="the icon's removal")
        self.wait_login(launcher)
        self.assertTrue(launcher.alive())

    def test_without_a_tray_the_button_minimises(self):
        launcher = self.start_launcher()
        game = self.enter_game(launcher)
        harness.click(*TRAY_BUTTON)
        self.wait_gone(game)
        # The window is still there, only not shown; no icon was made.
        self.assertIn(str(game), harness.run("xdotool", "search", "--pid",
                                             str(launcher.process.pid), check=False).split())
        self.assertIsNone(self.tray_icon(launcher))
        self.assertEqual(self.windows_sized(launcher, layout.LOGIN_SIZE), [])


ITEM = ("org.kde.StatusNotifierItem", "/StatusNotifierItem")
WATCHER = ("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher")


class StatusNotifierTrayTest(WindowsTestCase):
    """A private session bus with a real StatusNotifierWatcher, for which the
    test acts as the host: it reads the item and calls it as a host does on
    clicks."""

    def setUp(self):
        super().setUp()
        out = harness.run("dbus-daemon", "--session", "--fork", "--print-address=1",
                          "--print-pid=1").split("\n")
        bus_pid = int(out[1])
        self.addCleanup(os.kill, bus_pid, 15)
        previous = os.environ.get("DBUS_SESSION_BUS_ADDRESS")
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = out[0]
        self.addCleanup(self.restore_bus, previous)
        self.watcher = subprocess.Popen(["status-notifier-watcher"], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.addCleanup(self.stop_watcher)
        # The watcher takes its name before it serves its object.
        harness.wait_for(lambda: self.call(WATCHER, "org.freedesktop.DBus.Properties.Get",
                                           WATCHER[0], "ProtocolVersion"), what="the watcher")
        self.call(WATCHER, WATCHER[0] + ".RegisterStatusNotifierHost",
                  f"org.kde.StatusNotifierHost-{os.getpid()}")

    def restore_bus(self, previous):
        if previous is None:
            os.environ.pop("DBUS_SESSION_BUS_ADDRESS", None)
        else:
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = previous

    def stop_watcher(self):
        self.watcher.terminate()
        self.watcher.wait(timeout=10)

    def call(self, target, method, *args):
        """gdbus's text of the reply; empty when the call failed."""
        return harness.run("gdbus", "call", "--session", "--dest", target[0], "--object-path",
                           target[1], "--method", method, *args, check=False)

    def items(self):
        reply = self.call(WATCHER, "org.freedesktop.DBus.Properties.Get", WATCHER[0],
                          "RegisteredStatusNotifierItems")
        return re.findall(r"'([^']+)'", reply)

    def hide_to_tray(self, game):
        harness.click(*TRAY_BUTTON)
        self.wait_gone(game)
        items = harness.wait_for(self.items, what="the item's registration")
        self.assertEqual(len(items), 1, items)
        return (items[0], ITEM[1])

    def test_the_item_brings_the_window_back_and_opens_the_tray_menu(self):
        launcher = self.start_launcher()
        game = self.enter_game(launcher)
        item = self.hide_to_tray(game)
        self.assertTrue(item[0].startswith(f"org.kde.StatusNotifierItem-{launcher.process.pid}-"))
        for name in ("Id", "Title"):
            self.assertIn("'Quenmoor'", self.call(item, "org.freedesktop.DBus.Properties.Get",
                                                  ITEM[0], name))
        # No XEmbed icon was made beside it.
        self.assertIsNone(TrayTest.tray_icon(self, launcher))

        # A left click on the icon shows the window and takes the icon away.
        self.assertTrue(self.call(item, ITEM[0] + ".Activate", "1800", "1030"))
        harness.wait_for(lambda: harness.is_viewable(game), what="the game window back")
        harness.wait_for(lambda: not self.items(), what="the item's removal")

        # A right click opens the tray menu: "打开" shows the window again.
        item = self.hide_to_tray(game)
        harness.run("xdotool", "mousemove", "--sync", "1800", "1030")
        self.assertTrue(self.call(item, ITEM[0] + ".ContextMenu", "1800", "1030"))
        time.sleep(0.8)
        harness.run("xdotool", "key", "Down", "Return")
        harness.wait_for(lambda: harness.is_viewable(game), what="the game window back")
        harness.wait_for(lambda: not self.items(), what="the item's removal")

        # And its "退出" asks, then leaves the game.
        item = self.hide_to_tray(game)
        self.assertTrue(self.call(item, ITEM[0] + ".ContextMenu", "1800", "1030"))
        time.sleep(0.8)
        harness.run("xdotool", "key", "Down", "Down", "Return")
        harness.answer_yes_no(self.dialog(launcher), yes=True)
        harness.wait_for(lambda: str(game) not in harness.run(
            "xdotool", "search", "--pid", str(launcher.process.pid), check=False).split(),
            what="the game window's end")
        harness.wait_for(lambda: not self.items(), what="the item's removal")
        self.wait_login(launcher)
        self.assertTrue(launcher.alive())


if __name__ == "__main__":
    unittest.main()
