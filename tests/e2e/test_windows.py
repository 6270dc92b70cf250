"""The launcher's windows, run for real under the test's X server against the
demo portal: the login window and its backdrop, entering the game, the game
window's caption and link buttons, the social sign-in window, and the close
questions. Checked through the X window state, the screen's pixels and the
portal's request log."""

import os
import shutil
import tempfile
import time
import unittest

import harness
import layout
from layout import GAME_RESTORED, LOGIN_SIZE, SOCIAL_SIZE


def is_yellow(pixel):
    """Yellow text, anti-aliased onto a dark ground."""
    r, g, b = pixel
    return r > 150 and g > 150 and b < 100 and abs(r - g) < 40


def is_gold(pixel):
    r, g, b = pixel
    return r > 200 and 140 < g < 240 and b < 170


class WindowsTestCase(harness.LauncherTestCase):
    """Starts the demo portal on consecutive ports, so its pages find each
    other's hosts, and offers no new version."""

    portal_args = ("--version-offer", "3.0.0.0")
    shots = os.environ.get("KX_SCREENSHOTS_DIR")

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="kx-e2e-")
        harness.set_work_area(*self.work_area)
        self.home = harness.Home(self.root)
        self.base = harness.consecutive_ports()
        self.portal = harness.Portal(self.root, self.portal_args).start(base=self.base)
        self.launchers = []

    def restart_portal(self, *args):
        """The portal again on the same ports; its new deployment file tells
        when it listens."""
        self.portal.stop()
        os.remove(self.portal.deployment)
        self.portal.extra_args = list(self.portal_args) + list(args)
        self.portal.start(base=self.base)

    # Windows of the launcher ------------------------------------------------

    def windows_sized(self, launcher, size):
        return [w for w in harness.windows_of(launcher.process.pid)
                if harness.geometry(w)[2:] == size]

    def wait_login(self, launcher, timeout=30):
        """The backdrop and the login window: two windows of 1325 x 800 on the
        screen (not parked off it)."""
        def shown():
            found = self.windows_sized(launcher, LOGIN_SIZE)
            if len(found) == 2 and all(harness.geometry(w)[0] >= 0 for w in found):
                return found
            return None
        return harness.wait_for(shown, timeout=timeout, what="the login window and backdrop",
                                explain=launcher.describe)

    def wait_game(self, launcher, timeout=30):
        def shown():
            for w in harness.windows_of(launcher.process.pid):
                if harness.geometry(w)[2:] in (self.work_area_size(), GAME_RESTORED):
                    return w
            return None
        return harness.wait_for(shown, timeout=timeout, what="the game window",
                                explain=launcher.describe)

    def wait_gone(self, window, timeout=15):
        harness.wait_for(lambda: not harness.is_viewable(window), timeout=timeout,
                         what=f"window {window} to go")

    def login_origin(self, launcher):
        x, y, _, _ = harness.geometry(self.wait_login(launcher)[0])
        return x, y

    def click_login_page(self, launcher, point):
        x, y = self.login_origin(launcher)
        harness.click(*layout.at((x, y), layout.LOGIN_VIEW.origin, point))

    def page_shown(self, x, y):
        """The login page's gold "enter" button is on the screen."""
        rows = harness.grab(*layout.at((x, y), layout.LOGIN_VIEW.origin, layout.PAGE_ENTER_SERVER_7,
                                       (-40, -8)), 80, 16)
        return harness.count_pixels(rows, is_gold) > 200

    def error_panel_shown(self, x, y):
        status = layout.LOGIN_STATUS
        rows = harness.grab(*layout.at((x, y), status.origin), *status.size)
        return harness.count_pixels(rows, is_yellow) > 30

    def yellow_extent(self, x, y, width, height):
        """How far right in the rectangle yellow text reaches (0: none)."""
        return max([c for row in harness.grab(x, y, width, height)
                    for c, p in enumerate(row) if is_yellow(p)] or [0])

    def yellow_pixel(self, x, y, width, height):
        """The screen point of a yellow pixel whose neighbours are yellow too."""
        rows = harness.grab(x, y, width, height)
        for row in range(1, height - 1):
            for col in range(1, width - 1):
                if all(is_yellow(rows[row + dy][col + dx]) for dx, dy in
                       ((0, 0), (1, 0), (-1, 0), (0, 1), (0, -1))):
                    return x + col, y + row
        raise AssertionError("no yellow text")

    def dialog(self, launcher, title="提示", timeout=15):
        return harness.find_window(title, pid=launcher.process.pid, timeout=timeout)

    def save_shot(self, name, window):
        """With KX_SCREENSHOTS_DIR set, saves the screen under a window."""
        if not self.shots:
            return
        os.makedirs(self.shots, exist_ok=True)
        x, y, w, h = harness.geometry(window)
        harness.run("import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage",
                    os.path.join(self.shots, name), timeout=30)

    def enter_game(self, launcher):
        self.wait_for_page(launcher)
        self.click_login_page(launcher, layout.PAGE_ENTER_SERVER_7)
        return self.wait_game(launcher)

    def wait_for_page(self, launcher):
        x, y = self.login_origin(launcher)
        harness.wait_for(lambda: self.page_shown(x, y), timeout=30, what="the login page")
        return x, y

    def version_checks(self):
        return self.portal.requests("/Orlo/kdrs/official/app.ini")

    def activity_reports(self):
        return [r for r in self.portal.requests("/ps.gif") if r["query"].endswith("&at=5")]


class StartTest(WindowsTestCase):

    def test_login_window_and_backdrop_centred_glued_with_one_check_and_report(self):
        launcher = self.start_launcher()
        login = self.wait_login(launcher)
        x, y = self.wait_for_page(launcher)
        work = self.work_area
        expected = ((work[2] - LOGIN_SIZE[0]) // 2, (work[3] - LOGIN_SIZE[1]) // 2)
        self.assertEqual([harness.geometry(w)[:2] for w in login], [expected, expected])
        self.assertFalse(self.error_panel_shown(x, y))
        harness.wait_for(self.activity_reports, what="the activity report")
        harness.wait_for(self.version_checks, what="the version check")
        self.save_shot("login.png", login[0])
        # A page navigation inside the login page repeats neither.
        self.click_login_page(launcher, layout.PAGE_USER_MARKER)
        harness.wait_for(lambda: [r for r in self.portal.requests("/kdrs/wd/index.html")
                                  if r["query"] == "wd_username=player1"],
                         what="the user-name page")
        time.sleep(1)
        self.assertEqual(len(self.version_checks()), 1)
        self.assertEqual(len(self.activity_reports()), 1)
        self.assertTrue(launcher.alive())

    def test_portal_down_shows_the_error_panel_and_a_click_retries_in_place(self):
        self.restart_portal("--down", "all")
        launcher = self.start_launcher()
        login = self.wait_login(launcher)
        x, y = harness.geometry(login[0])[:2]
        harness.wait_for(lambda: self.error_panel_shown(x, y), what="the error panel")
        self.assertFalse(self.page_shown(x, y))
        self.assertIn("ErrorUrl=http://localhost:", self.home.read_settings())

        # The player drags the backdrop; the login window follows.
        start = layout.at((x, y), layout.LOGIN_SEE_THROUGH)
        harness.run("xdotool", "mousemove", "--sync", *map(str, start))
        harness.run("xdotool", "mousedown", "1")
        for step in range(1, 7):
            harness.run("xdotool", "mousemove", "--sync", str(start[0] - 10 * step),
                        str(start[1] - 8 * step))
            time.sleep(0.05)
        harness.run("xdotool", "mouseup", "1")
        harness.wait_for(lambda: harness.geometry(login[0])[:2] != (x, y), what="the drag")
        time.sleep(0.5)
        moved = [harness.geometry(w)[:2] for w in login]
        self.assertEqual(moved[0], moved[1], "the login window stays on the backdrop")
        mx, my = moved[0]
        # The move loop follows the pointer from its first motion on.
        self.assertTrue(x - 60 <= mx < x and y - 48 <= my < y, (x, y, mx, my))

        # The portal comes up; a click on the label loads the page in place.
        self.restart_portal()
        # Only the label's glyphs take the click: the rest of it is the
        # colour key, which lets the mouse through to the backdrop.
        harness.click(*self.yellow_pixel(*layout.at((mx, my), layout.LOGIN_STATUS.origin),
                                         *layout.LOGIN_STATUS.size))
        harness.wait_for(lambda: self.page_shown(mx, my), timeout=30, what="the login page")
        self.assertEqual([harness.geometry(w)[:2] for w in login], [(mx, my), (mx, my)])
        self.assertFalse(self.error_panel_shown(mx, my))

    def test_close_button_asks_and_yes_ends_the_launcher(self):
        launcher = self.start_launcher()
        x, y = self.wait_for_page(launcher)
        harness.click(*layout.at((x, y), layout.LOGIN_CLOSE.centre))
        harness.answer_yes_no(self.dialog(launcher), yes=False)
        time.sleep(1)
        self.assertTrue(launcher.alive())
        self.assertEqual(len(self.windows_sized(launcher, LOGIN_SIZE)), 2)
        harness.click(*layout.at((x, y), layout.LOGIN_CLOSE.centre))
        harness.answer_yes_no(self.dialog(launcher), yes=True)
        self.assertEqual(launcher.wait(timeout=20), 0)


class GameTest(WindowsTestCase):

    def test_enter_game_top_up_caption_restore_and_return(self):
        launcher = self.start_launcher()
        login = self.wait_login(launcher)
        game = self.enter_game(launcher)
        filled = harness.geometry(game)
        self.assertEqual(filled, self.work_area[:2] + self.work_area_size())
        for w in login:
            self.wait_gone(w)
        self.assertEqual(harness.window_title(game), "Quenmoor")
        # The caption shows the page's title, "奥洛塔恩谷 - 第7服 - player1",
        # far wider than the game's name it shows at first.
        caption = layout.at(filled[:2], layout.GAME_CAPTION_TEXT)
        harness.wait_for(lambda: self.yellow_extent(*caption, 300, 20) > 150, what="the caption")
        time.sleep(1)
        self.save_shot("game.png", game)

        # The top-up button, left of the official site button.
        harness.click(*layout.from_right(filled, layout.GAME_TOP_UP))
        starts = harness.wait_for(self.home.browser_starts, what="the outside browser")
        self.assertEqual(len(starts), 1)
        url = starts[0]["args"][-1]
        self.assertTrue(url.startswith(
            f"http://localhost:{self.base}/pay.html?gid=1049&sid=7&uid=player1"), url)
        # The game page's setup.exe link and its new-window link go outside too.
        harness.click(*layout.at(filled[:2], layout.GAME_VIEW, layout.PAGE_SETUP_EXE))
        harness.click(*layout.at(filled[:2], layout.GAME_VIEW, layout.PAGE_OUTSIDE_WINDOW))
        starts = harness.wait_for(lambda: self.home.browser_starts()[2:] and
                                  self.home.browser_starts(), what="two more outside pages")
        # Each start is a process of its own: they may log in either order.
        self.assertEqual(sorted(s["args"][-1] for s in starts[1:]),
                         [f"http://localhost:{self.base}/download/setup.exe",
                          f"http://localhost:{self.base}/kdrs.html?frm=game"])
        self.assertTrue(launcher.alive())

        # Double-click on the caption: 1250 x 700 centred, and back.
        harness.double_click(*layout.at(filled[:2], layout.GAME_CAPTION_POINT))
        work = self.work_area
        centred = ((work[2] - GAME_RESTORED[0]) // 2, (work[3] - GAME_RESTORED[1]) // 2)
        harness.wait_for(lambda: harness.geometry(game) == centred + GAME_RESTORED,
                         what="the restored game window")
        harness.double_click(*layout.at(centred, layout.GAME_CAPTION_POINT))
        harness.wait_for(lambda: harness.geometry(game) == filled,
                         what="the game window filling the work area")

        # "wd_returnlogin=1" closes the game window and brings the login back.
        harness.click(*layout.at(filled[:2], layout.GAME_VIEW, layout.PAGE_RETURN_LOGIN))
        harness.wait_for(lambda: not harness.run("xdotool", "search", "--pid",
                                                 str(launcher.process.pid), check=False)
                         .count(str(game)), what="the game window's end")
        self.wait_login(launcher)
        self.assertEqual(len(self.version_checks()), 1)

    def test_game_close_button_asks_and_yes_returns_to_login(self):
        launcher = self.start_launcher()
        game = self.enter_game(launcher)
        harness.click(*layout.from_right(harness.geometry(game), layout.GAME_CLOSE))
        harness.answer_yes_no(self.dialog(launcher), yes=False)
        time.sleep(1)
        self.assertTrue(harness.is_viewable(game))
        harness.click(*layout.from_right(harness.geometry(game), layout.GAME_CLOSE))
        harness.answer_yes_no(self.dialog(launcher), yes=True)
        self.wait_gone(game)
        self.wait_login(launcher)
        self.assertTrue(launcher.alive())


class SocialTest(WindowsTestCase):

    def social_window(self, launcher):
        found = harness.wait_for(lambda: self.windows_sized(launcher, SOCIAL_SIZE),
                                 what="the social sign-in window")
        self.assertEqual(len(found), 1)
        return found[0]

    def caption_extent(self, social):
        """How far right of the caption's left edge its yellow text reaches."""
        x, y, _, _ = harness.geometry(social)
        caption = layout.SOCIAL_CAPTION
        left, top = layout.at((x, y), caption.origin)
        return harness.wait_for(lambda: self.yellow_extent(left, top, *caption.size),
                                what="the caption")

    def test_qq_sign_in_redirect_enters_the_game(self):
        launcher = self.start_launcher()
        login_window = self.wait_login(launcher)[0]
        self.wait_for_page(launcher)
        self.click_login_page(launcher, layout.PAGE_QQ_BUTTON)
        social = self.social_window(launcher)
        work = self.work_area
        centred = ((work[2] - SOCIAL_SIZE[0]) // 2, (work[3] - SOCIAL_SIZE[1]) // 2)
        self.assertEqual(harness.geometry(social), centred + SOCIAL_SIZE)
        harness.wait_for(lambda: self.portal.requests("/qq"), what="the QQ page")
        time.sleep(1)
        self.assertLess(self.caption_extent(social), 85)
        self.save_shot("social.png", login_window)
        # The QQ page was never handed to the outside browser.
        self.assertEqual(self.home.browser_starts(), [])

        harness.click(*layout.at(centred, layout.SOCIAL_VIEW, layout.PAGE_AUTHORIZE))
        game = self.wait_game(launcher)
        self.wait_gone(social)
        self.assertEqual(harness.geometry(game), self.work_area[:2] + self.work_area_size())
        entered = harness.wait_for(
            lambda: [r for r in self.portal.requests("/kdrs/wd/game.html") if r["host"] == "web"],
            what="the game page")
        self.assertEqual(len(entered), 1, entered)
        self.assertIn("wd_username=qq_player&wd_entergame=1&wd_server=7", entered[0]["target"])
        redirects = self.portal.requests("/server/wan/")
        self.assertEqual([r["host"] for r in redirects], ["gamelist"])

    def test_wechat_qr_opens_mode_one(self):
        launcher = self.start_launcher()
        self.wait_for_page(launcher)
        self.click_login_page(launcher, layout.PAGE_WECHAT_BUTTON)
        social = self.social_window(launcher)
        # Both views load the QR page: the login view and the sign-in window.
        harness.wait_for(lambda: len(self.portal.requests("/connect/qrconnect")) >= 2,
                         what="the QR page in both views")
        self.assertEqual({r["host"] for r in self.portal.requests("/connect/qrconnect")},
                         {"wechat"})
        # Mode 1 has the longer caption (8 characters against 6 of mode 0):
        # its yellow text reaches further right.
        x, y, _, _ = harness.geometry(social)
        self.assertGreater(self.caption_extent(social), 85)
        harness.click(*layout.at((x, y), layout.SOCIAL_VIEW, layout.PAGE_SIMULATE_SCAN))
        self.wait_game(launcher)
        self.wait_gone(social)


if __name__ == "__main__":
    unittest.main()
