"""The launcher's windows under the window manager named by KX_WM (none: the
bare X server), with a panel across the top and WebKit compositing on, as
players run it: the login window stays glued on its backdrop and above it
whoever moves or raises either, the pair minimises and comes back together
every time, and the game window fills the work area, follows the window
manager's maximise and restore with its skin laid out to the real size,
restores centred, and comes back from the tray at the size it had."""

import os
import tempfile
import time
import unittest

import desktop
import harness
import layout
from test_windows import GAME_RESTORED, WindowsTestCase


def not_black(pixel):
    return max(pixel) > 40


class DesktopTestCase(WindowsTestCase):
    """One desktop session (bus, window manager, panel) per class."""

    @classmethod
    def setUpClass(cls):
        cls.wm = desktop.chosen()
        cls.session = desktop.Desktop(cls.wm).start() if cls.wm else None

    @classmethod
    def tearDownClass(cls):
        if cls.session is not None:
            cls.session.stop()

    def setUp(self):
        if self.wm is None:
            super().setUp()
        else:
            # The window manager owns the work area: the panel's strut is in it.
            self.work_area = desktop.work_area()
            self.root = tempfile.mkdtemp(prefix="kx-e2e-")
            self.home = harness.Home(self.root)
            self.base = harness.consecutive_ports()
            self.portal = harness.Portal(self.root, self.portal_args).start(base=self.base)
            self.launchers = []
        overrides = {"WEBKIT_DISABLE_COMPOSITING_MODE": None}
        if self.session is not None:
            overrides["DBUS_SESSION_BUS_ADDRESS"] = self.session.env["DBUS_SESSION_BUS_ADDRESS"]
        self.home.env_overrides = overrides

    def start_launcher(self, *args, **kwargs):
        launcher = super().start_launcher(*args, **kwargs)
        # What a timed-out wait adds to its message.
        self.explain = launcher.describe
        return launcher

    def centred(self, size):
        left, top, right, bottom = self.work_area
        return (left + (right - left - size[0]) // 2, top + (bottom - top - size[1]) // 2)

    def filled(self):
        left, top, right, bottom = self.work_area
        return (left, top, right - left, bottom - top)

    # The login pair ------------------------------------------------------

    def pair(self, launcher):
        """(backdrop, login window): the login window is the transient one."""
        found = self.wait_login(launcher)
        login = [w for w in found if "window id" in harness.run(
            "xprop", "-id", str(w), "WM_TRANSIENT_FOR", check=False)]
        self.assertEqual(len(login), 1, found)
        backdrop = [w for w in found if w != login[0]][0]
        return backdrop, login[0]

    def glued_at(self, backdrop, login):
        """Where both windows lie, once they lie at the same place."""
        def same():
            a, b = harness.geometry(backdrop)[:2], harness.geometry(login)[:2]
            return a if a == b else None
        return harness.wait_for(same, what="the login window on its backdrop",
                                explain=self.explain)

    def assert_login_on_top(self, backdrop, login):
        """Above its backdrop in the window manager's stacking, and its page
        shows on the screen (not an empty frame)."""
        if self.wm is not None:
            def above():
                stack = desktop.stacking()
                return (backdrop in stack and login in stack and
                        stack.index(login) > stack.index(backdrop))
            harness.wait_for(above, what="the login window above the backdrop",
                             explain=self.explain)
        x, y = harness.geometry(login)[:2]
        harness.wait_for(lambda: self.page_shown(x, y), timeout=20,
                         what="the login page on the screen", explain=self.explain)

    def drag(self, start, steps, delta):
        harness.run("xdotool", "mousemove", "--sync", *map(str, start))
        harness.run("xdotool", "mousedown", "1")
        for step in range(1, steps + 1):
            harness.run("xdotool", "mousemove", "--sync", str(start[0] + delta[0] * step),
                        str(start[1] + delta[1] * step))
            time.sleep(0.05)
        time.sleep(0.2)
        harness.run("xdotool", "mouseup", "1")

    # The game window -----------------------------------------------------

    def wait_game(self, launcher, timeout=30):
        sizes = (self.filled()[2:], GAME_RESTORED)
        def shown():
            for w in harness.windows_of(launcher.process.pid):
                if harness.geometry(w)[2:] in sizes:
                    return w
            return None
        return harness.wait_for(shown, timeout=timeout, what="the game window",
                                explain=launcher.describe)

    def enter_game(self, launcher):
        game = super().enter_game(launcher)
        events = harness.WindowEvents(game)
        self.addCleanup(events.stop)
        self.explain = lambda: events.describe() + "\n" + launcher.describe(portal=False)
        return game

    def wait_geometry(self, window, expected, what):
        harness.wait_for(lambda: harness.geometry(window) == expected, timeout=20,
                         what=f"{what} at {expected} (at {harness.geometry(window)} before)",
                         explain=self.explain)
        # Still there a moment later: nothing undoes it.
        time.sleep(0.5)
        self.assertEqual(harness.geometry(window), expected, what)

    def skin_spans(self, window):
        """The title bar is drawn to the window's right edge: the close button
        sits in the last 28 pixels, not a black band."""
        left, top, width, height = layout.GAME_CLOSE_AREA
        x, y = layout.from_right(harness.geometry(window), (left, top))
        rows = harness.grab(x, y, width, height)
        return harness.count_pixels(rows, not_black) > 200

    def assert_maximised_state(self, window, maximised):
        if self.wm is None:
            return
        states = desktop.net_wm_state(window)
        self.assertEqual("_NET_WM_STATE_MAXIMIZED_VERT" in states, maximised, states)

    def caption_point(self, window):
        return layout.at(harness.geometry(window)[:2], layout.GAME_CAPTION_POINT)


class LoginPairTest(DesktopTestCase):

    def test_dragging_the_backdrop_carries_the_login_window_on_top(self):
        launcher = self.start_launcher()
        backdrop, login = self.pair(launcher)
        x, y = self.wait_for_page(launcher)
        for _ in range(2):
            # A backdrop pixel the login window's colour key lets through.
            self.drag(layout.at((x, y), layout.LOGIN_SEE_THROUGH), 6, (-10, -8))
            harness.wait_for(lambda: harness.geometry(backdrop)[:2] != (x, y), what="the drag")
            x, y = self.glued_at(backdrop, login)
            self.assert_login_on_top(backdrop, login)
        self.assertTrue(launcher.alive())

    def test_a_window_manager_move_of_either_window_moves_both(self):
        if self.wm is None:
            self.skipTest("without a window manager only the launcher moves its windows")
        launcher = self.start_launcher()
        backdrop, login = self.pair(launcher)
        self.wait_for_page(launcher)
        left, top = self.work_area[:2]
        for window, target in ((login, (left + 100, top + 60)), (backdrop, (left + 250, top + 90)),
                               (login, (left + 40, top + 20))):
            harness.run("xdotool", "windowmove", str(window), *map(str, target))
            harness.wait_for(lambda: harness.geometry(window)[:2] != (0, 0) and
                             self.glued_at(backdrop, login) == harness.geometry(window)[:2],
                             what=f"the pair at {target}")
            self.assert_login_on_top(backdrop, login)
        # Above the top edge: wherever the window manager holds either, the
        # other one is there too.
        harness.run("xdotool", "windowmove", str(backdrop), str(left + 200), str(top - 300))
        time.sleep(1)
        self.glued_at(backdrop, login)
        self.assertTrue(launcher.alive())

    def test_minimise_and_restore_the_pair_again_and_again(self):
        if self.wm is None:
            self.skipTest("only a window manager brings a minimised window back")
        launcher = self.start_launcher()
        backdrop, login = self.pair(launcher)
        x, y = self.wait_for_page(launcher)
        both = (backdrop, login)
        # The login window's minimise button, then the window manager's own
        # minimise of either window; each time a task-bar click brings both back.
        for minimise, restore in (("button", backdrop), ("button", login), (login, backdrop),
                                  (backdrop, login)):
            if minimise == "button":
                harness.click(*layout.at((x, y), layout.LOGIN_MINIMIZE.centre))
            else:
                harness.run("xdotool", "windowminimize", str(minimise))
            harness.wait_for(lambda: all(desktop.wm_state_iconic(w) for w in both),
                             what=f"both windows minimised ({minimise})", explain=self.explain)
            harness.run("xdotool", "windowactivate", str(restore), check=False)
            harness.wait_for(lambda: not any(desktop.wm_state_iconic(w) for w in both) and
                             all(harness.is_viewable(w) for w in both),
                             what=f"both windows back ({restore})", explain=self.explain)
            self.assertEqual(self.glued_at(backdrop, login), (x, y))
            self.assert_login_on_top(backdrop, login)
        self.assertTrue(launcher.alive())


class GameWindowTest(DesktopTestCase):

    def test_fills_the_work_area_restores_centred_and_fills_again(self):
        launcher = self.start_launcher()
        game = self.enter_game(launcher)
        self.wait_geometry(game, self.filled(), "the game window filling the work area")
        self.assertTrue(self.skin_spans(game))
        if self.wm is not None:
            # The game page paints its sky above the middle once it is shown.
            x, y, w, h = harness.geometry(game)
            harness.wait_for(lambda: harness.grab(x + w // 2, y + h // 4, 1, 1)[0][0] != (0, 0, 0),
                             timeout=20, what="the game page drawn")
            self.save_shot(f"game-{os.environ['KX_WM']}.png", game)
        for _ in range(2):
            harness.double_click(*self.caption_point(game))
            self.wait_geometry(game, self.centred(GAME_RESTORED) + GAME_RESTORED,
                               "the restored game window")
            self.assert_maximised_state(game, False)
            harness.wait_for(lambda: self.skin_spans(game), what="the restored skin")
            harness.double_click(*self.caption_point(game))
            self.wait_geometry(game, self.filled(), "the game window filling the work area")
            harness.wait_for(lambda: self.skin_spans(game), what="the filled skin")
        self.assertTrue(launcher.alive())

    def test_window_manager_maximise_and_restore_lay_the_skin_out(self):
        if self.wm is None:
            self.skipTest("needs a window manager")
        launcher = self.start_launcher()
        game = self.enter_game(launcher)
        self.wait_geometry(game, self.filled(), "the game window filling the work area")
        harness.double_click(*self.caption_point(game))
        restored = self.centred(GAME_RESTORED) + GAME_RESTORED
        self.wait_geometry(game, restored, "the restored game window")
        maximised = ("_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ")
        for _ in range(2):
            desktop.request_wm_state(game, True, *maximised)
            self.wait_geometry(game, self.filled(), "the window manager's maximise")
            harness.wait_for(lambda: self.skin_spans(game), what="the skin laid out wide")
            desktop.request_wm_state(game, False, *maximised)
            self.wait_geometry(game, restored, "the window manager's restore")
            harness.wait_for(lambda: self.skin_spans(game), what="the skin laid out narrow")
        # The launcher's own button still toggles after the window manager's.
        harness.double_click(*self.caption_point(game))
        self.wait_geometry(game, self.filled(), "the game window filling the work area")
        self.assertTrue(launcher.alive())

    def tray_icon(self, launcher):
        for w in harness.windows_of(launcher.process.pid):
            if harness.geometry(w)[2] <= 32:
                return w
        return None

    def tray_entry(self, launcher):
        """(docked icon window, tray item names): what the panel shows for the
        hidden window, once it shows anything; (None, []) when it shows nothing
        or there is no panel."""
        if self.wm is None:
            return None, []
        def shown():
            icon = self.tray_icon(launcher)
            items = self.session.status_notifier_items()
            return (icon, items) if icon is not None or items else None
        try:
            return harness.wait_for(shown, timeout=10, what="the tray entry")
        except AssertionError:
            return None, []

    def test_back_from_the_tray_at_the_size_it_had(self):
        launcher = self.start_launcher()
        game = self.enter_game(launcher)
        self.wait_geometry(game, self.filled(), "the game window filling the work area")
        harness.double_click(*self.caption_point(game))
        restored = self.centred(GAME_RESTORED) + GAME_RESTORED
        self.wait_geometry(game, restored, "the restored game window")
        for expected in (restored, self.filled()):
            harness.click(*layout.from_right(harness.geometry(game), layout.GAME_TRAY))
            self.wait_gone(game)
            icon, items = self.tray_entry(launcher)
            if icon is not None:
                ix, iy, iw, ih = harness.geometry(icon)
                harness.click(ix + iw // 2, iy + ih // 2)
            elif items:
                # The panel shows the item itself; a left click on it
                # activates the item over the bus.
                self.assertEqual(len(items), 1, items)
                self.assertTrue(self.session.gdbus_call(
                    items[0], "/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate",
                    "100", "15"))
            elif self.wm is not None:
                # No tray docked the icon: the window was minimised instead.
                harness.run("xdotool", "windowactivate", str(game), check=False)
            else:
                self.skipTest("nothing brings the window back without a window manager")
            harness.wait_for(lambda: harness.is_viewable(game), what="the game window back")
            self.wait_geometry(game, expected, "the game window back from the tray")
            harness.wait_for(lambda: self.skin_spans(game), what="the skin laid out")
            if expected == restored:
                harness.double_click(*self.caption_point(game))
                self.wait_geometry(game, self.filled(), "the game window filling the work area")
        self.assertTrue(launcher.alive())


if __name__ == "__main__":
    unittest.main()
