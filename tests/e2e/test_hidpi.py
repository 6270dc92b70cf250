"""The launcher on a high-density screen: 3840 x 2160 at scale 2 (GDK_SCALE=2).
The windows keep their logical layout and show it with twice the pixels each
way: the login window is 2650 x 1600 screen pixels, centred, its page in its
well, its pictures enlarged pixel for pixel and its text drawn sharp; its
buttons, the sign-in window and the game window work as at scale 1."""

import os
import unittest

import harness
import layout
import test_windows

SCALE = 2
LOGIN = layout.LOGIN_SIZE
SOCIAL = layout.SOCIAL_SIZE
OFFICIAL_SITE = layout.LOGIN_OFFICIAL_SITE


def device(size):
    return tuple(SCALE * v for v in size)


def split_blocks(rows):
    """How many aligned 2 x 2 blocks of pixels are not of one colour: none
    for a picture enlarged pixel by pixel, many for text drawn at the
    screen's resolution."""
    return sum(1 for y in range(0, len(rows) - 1, 2) for x in range(0, len(rows[0]) - 1, 2)
               if len({rows[y][x], rows[y][x + 1], rows[y + 1][x], rows[y + 1][x + 1]}) > 1)


class HiDpiTest(test_windows.WindowsTestCase):
    # The work area as a window manager publishes it: in screen pixels.
    work_area = (0, 0, 3840, 2080)

    def start(self):
        return self.start_launcher(env={"GDK_SCALE": str(SCALE)})

    def logical_work_area(self):
        return tuple(v // SCALE for v in self.work_area)

    def centred(self, size):
        work = self.logical_work_area()
        return device(((work[2] - size[0]) // 2, (work[3] - size[1]) // 2))

    def wait_login_windows(self, launcher):
        def shown():
            found = self.windows_sized(launcher, device(LOGIN))
            if len(found) == 2 and all(harness.geometry(w)[0] >= 0 for w in found):
                return found
            return None
        return harness.wait_for(shown, timeout=30, what="the login window and backdrop")

    def at(self, origin, logical):
        """The screen point of a logical point of a window."""
        return origin[0] + SCALE * logical[0], origin[1] + SCALE * logical[1]

    def page_shown(self, origin):
        x, y = self.at(origin, layout.at(layout.LOGIN_VIEW.origin, layout.PAGE_ENTER_SERVER_7,
                                         (-40, -8)))
        rows = harness.grab(x, y, SCALE * 80, SCALE * 16)
        return harness.count_pixels(rows, test_windows.is_gold) > SCALE * SCALE * 200

    def save_scaled_shot(self, name, window):
        """With KX_SCREENSHOTS_DIR set, saves the screen under a window at
        half size, so the picture stays small."""
        if not self.shots:
            return
        os.makedirs(self.shots, exist_ok=True)
        x, y, w, h = harness.geometry(window)
        harness.run("import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage",
                    "-filter", "Box", "-resize", "50%", "-depth", "8",
                    os.path.join(self.shots, name), timeout=30)

    def test_login_window_centred_sharp_with_its_page_and_working_buttons(self):
        launcher = self.start()
        login = self.wait_login_windows(launcher)
        origin = self.centred(LOGIN)
        self.assertEqual([harness.geometry(w) for w in login], [origin + device(LOGIN)] * 2)
        harness.wait_for(lambda: self.page_shown(origin), timeout=30, what="the login page")

        # The backdrop's moon and sky, seen through the login window's key
        # pixels, and the official site button: every picture pixel covers
        # exactly 2 x 2 screen pixels.
        x, y = self.at(origin, (60, 80))
        self.assertEqual(split_blocks(harness.grab(x, y, 400, 400)), 0)
        left, top, right, bottom = OFFICIAL_SITE
        x, y = self.at(origin, (left, top))
        button = harness.grab(x, y, SCALE * (right - left), SCALE * (bottom - top))
        self.assertEqual(split_blocks(button), 0)
        self.assertGreater(len({p for row in button for p in row}), 20)
        self.save_scaled_shot("login-hidpi.png", login[0])

        harness.click(*self.at(origin, OFFICIAL_SITE.centre))
        starts = harness.wait_for(self.home.browser_starts, what="the outside browser")
        self.assertEqual([s["args"][-1] for s in starts],
                         [f"http://localhost:{self.base}/kdrs.html?frm=xovb-wd&referer=xovb"])
        self.assertTrue(launcher.alive())

    def test_sign_in_window_then_the_game_window_with_a_sharp_caption(self):
        launcher = self.start()
        login = self.wait_login_windows(launcher)
        origin = self.centred(LOGIN)
        harness.wait_for(lambda: self.page_shown(origin), timeout=30, what="the login page")
        harness.click(*self.at(origin, layout.at(layout.LOGIN_VIEW.origin,
                                                 layout.PAGE_QQ_BUTTON)))
        social = harness.wait_for(lambda: self.windows_sized(launcher, device(SOCIAL)),
                                  what="the social sign-in window")[0]
        social_origin = self.centred(SOCIAL)
        self.assertEqual(harness.geometry(social), social_origin + device(SOCIAL))
        harness.wait_for(lambda: self.portal.requests("/qq"), what="the QQ page")
        # The caption is drawn at the screen's resolution.
        x, y = self.at(social_origin, layout.SOCIAL_CAPTION.origin)
        caption = harness.wait_for(
            lambda: (lambda rows: rows if harness.count_pixels(rows, test_windows.is_yellow) > 100
                     else None)(harness.grab(x, y, SCALE * 100, SCALE * 20)),
            what="the sign-in caption")
        self.assertGreater(split_blocks(caption), 30)
        self.save_scaled_shot("social-hidpi.png", login[0])

        harness.click(*self.at(social_origin, layout.at(layout.SOCIAL_VIEW,
                                                        layout.PAGE_AUTHORIZE)))
        game = harness.wait_for(
            lambda: next((w for w in harness.windows_of(launcher.process.pid)
                          if harness.geometry(w) == self.work_area), None),
            timeout=30, what="the game window filling the work area")
        self.wait_gone(social)
        # The caption shows the page's title in yellow, far wider than the
        # game's name it shows at first, and sharp.
        x, y = self.at((0, 0), layout.GAME_CAPTION_TEXT)

        def title_shown():
            rows = harness.grab(x, y, SCALE * 300, SCALE * 20)
            reach = max([c for row in rows for c, p in enumerate(row)
                         if test_windows.is_yellow(p)] or [0])
            return rows if reach > SCALE * 150 else None
        caption = harness.wait_for(title_shown, timeout=30, what="the page's title in the caption")
        self.assertGreater(split_blocks(caption), 100)
        # The page has painted its sky.
        x, y = self.at((0, 0), layout.at(layout.GAME_VIEW, (600, 200)))
        harness.wait_for(lambda: harness.count_pixels(harness.grab(x, y, 100, 20),
                                                      lambda p: p[2] > p[0] + 30) > 1000,
                         timeout=30, what="the game page")
        self.save_scaled_shot("game-hidpi.png", game)
        self.assertTrue(launcher.alive())


if __name__ == "__main__":
    unittest.main()
