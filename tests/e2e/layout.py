"""Where the launcher's windows have their parts, and where the demo portal's
pages have the elements the tests click: the one table every end-to-end test
takes positions from.

Window positions are in the window's own logical pixels (a scaled screen
multiplies them). The game window lays its title bar out from its right
edge, so its buttons are (distance from the right edge, y). Page positions
are in the page, relative to the view that shows it."""

import collections


class Rect(collections.namedtuple("Rect", "left top right bottom")):
    """A rectangle as the launcher's layout gives it: right and bottom are
    just outside."""

    @property
    def width(self):
        return self.right - self.left

    @property
    def height(self):
        return self.bottom - self.top

    @property
    def origin(self):
        return (self.left, self.top)

    @property
    def size(self):
        return (self.width, self.height)

    @property
    def box(self):
        """(left, top, width, height), as the screen grabs take it."""
        return (self.left, self.top, self.width, self.height)

    @property
    def centre(self):
        return ((self.left + self.right) // 2, (self.top + self.bottom) // 2)


def at(origin, *points):
    """The sum of a window's screen origin and offsets in it."""
    return (origin[0] + sum(p[0] for p in points), origin[1] + sum(p[1] for p in points))


def from_right(geometry, point):
    """The screen point of a (distance from the right edge, y) point of a
    window whose geometry is (x, y, width, height)."""
    x, y, width, _ = geometry
    return (x + width - point[0], y + point[1])


# The login window, and its backdrop of the same size. Its page view, the
# status label over it (shown when the page fails), and its drawn buttons.
LOGIN_SIZE = (1325, 800)
LOGIN_VIEW = Rect(542, 202, 1223, 629)
LOGIN_STATUS = Rect(722, 402, 1042, 428)
LOGIN_MINIMIZE = Rect(1186, 119, 1213, 148)
LOGIN_CLOSE = Rect(1212, 119, 1248, 153)
LOGIN_OFFICIAL_SITE = Rect(550, 163, 616, 185)
LOGIN_TOP_UP = Rect(687, 164, 753, 186)
LOGIN_CUSTOMER_SERVICE = Rect(992, 163, 1058, 185)
LOGIN_FORUM = Rect(1115, 162, 1181, 184)
# A point of the backdrop that the login window's key colour lets through.
LOGIN_SEE_THROUGH = (150, 420)

# The social sign-in window: its page inside a 3-pixel frame below a 27-pixel
# title bar, the caption in the title bar and the close button at its right.
SOCIAL_SIZE = (880, 420)
SOCIAL_VIEW = (3, 27)
SOCIAL_CAPTION = Rect(5, 2, 205, 22)
SOCIAL_CLOSE = Rect(853, 0, 880, 27)

# The game window fills the work area, or has this size when restored. Its
# page lies below the 27-pixel title bar; the caption text starts right of
# the icon. Any point of the title bar between the caption and the buttons
# takes a double-click.
GAME_RESTORED = (1250, 700)
GAME_VIEW = (0, 27)
GAME_CAPTION_TEXT = (39, 5)
GAME_CAPTION_POINT = (700, 12)
# Title bar buttons from the right edge: centres, and the close button's
# drawn area as (distance of its left from the right edge, top, width,
# height).
GAME_CLOSE = (14, 14)
GAME_CLOSE_AREA = (26, 4, 24, 20)
GAME_TRAY = (97, 14)
GAME_SETTINGS = (149, 14)
GAME_TOP_UP = (321, 14)
# The settings menu opens at the settings button's left-bottom corner.
GAME_SETTINGS_MENU = (168, 23)

# The demo portal's login page (and the hostile one, which keeps its
# buttons where the real page has them): the gold "enter server 7" button,
# the signed-in user's name, the QQ and WeChat sign-in buttons, and the
# hostile page's link of the case at hand.
PAGE_ENTER_SERVER_7 = (496, 182)
PAGE_USER_MARKER = (446, 64)
PAGE_QQ_BUTTON = (394, 259)
PAGE_WECHAT_BUTTON = (601, 259)
PAGE_CASE_LINK = (160, 330)
# The sign-in pages: QQ's authorize button, WeChat's simulated scan.
PAGE_AUTHORIZE = (437, 225)
PAGE_SIMULATE_SCAN = (437, 320)
# The game page's links: back to the login, setup.exe, a new window.
PAGE_RETURN_LOGIN = (40, 30)
PAGE_SETUP_EXE = (200, 30)
PAGE_OUTSIDE_WINDOW = (360, 30)
