"""What a player sees first, with the page engine compositing as it does on a
player's desktop: no frame of the login window's colour key before the page
has drawn, the keyboard in the login page without a click, the sign-in
window at its own size, able to grow and shrink, and the backdrop's soft
edge without a dark halo over the windows below, blended where a compositor
runs. Each case runs with no window manager and under real ones, each started
on the test's own X server with a session bus of its own."""

import ctypes
import os
import signal
import subprocess
import time
import unittest

import harness
import layout
from layout import LOGIN_SIZE, SOCIAL_SIZE
from test_windows import WindowsTestCase

KEY_PINK = (255, 128, 255)
# The login page's well in the login window: left, top, width, height.
WELL = layout.LOGIN_VIEW.box
# A window below the backdrop, bright enough to show any dark halo.
BRIGHT = (240, 240, 240)
# The backdrop's left side, where its soft edge fades out: left, top, width,
# height in the picture.
LEFT_EDGE = (0, 100, 80, 600)
# Below this alpha nothing shows of the backdrop without a compositor.
UNBLENDED_MIN_ALPHA = 0xC0
# Whether each manager composites; others are taken as they come.
COMPOSITES = {None: False, "openbox": False, "mutter": True}


class WindowManager:
    """A window manager on the test's display, under dbus-run-session, that
    owns the screen once it has published its check window."""

    COMMANDS = {
        "openbox": ["openbox", "--sm-disable"],
        "mutter": ["mutter", "--x11", "--replace", "--sm-disable"],
        "xfwm4": ["xfwm4", "--replace", "--sm-client-disable"],
    }

    def __init__(self, name):
        self.name = name
        self.process = None

    def start(self):
        # A check window left by an earlier manager must not count.
        harness.run("xprop", "-root", "-remove", "_NET_SUPPORTING_WM_CHECK", check=False)
        self.process = subprocess.Popen(["dbus-run-session", "--"] + self.COMMANDS[self.name],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        start_new_session=True)
        harness.wait_for(self._owns_screen, timeout=30, what=f"{self.name} to own the screen")
        return self

    def _owns_screen(self):
        if self.process.poll() is not None:
            raise AssertionError(f"{self.name} exited with {self.process.returncode}")
        out = harness.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False)
        if "window id #" not in out:
            return False
        check = out.split("#")[-1].strip().split()[0]
        name = harness.run("xprop", "-id", check, "_NET_WM_NAME", check=False)
        return "=" in name

    def stop(self):
        if self.process is None or self.process.poll() is not None:
            return
        os.killpg(self.process.pid, signal.SIGTERM)
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        harness.run("xprop", "-root", "-remove", "_NET_SUPPORTING_WM_CHECK", check=False)


class FirstShowCase(WindowsTestCase):
    """The launcher with WebKit compositing on, under `manager` (none: no
    window manager)."""

    manager = None

    @classmethod
    def setUpClass(cls):
        cls.wm = WindowManager(cls.manager).start() if cls.manager else None

    @classmethod
    def tearDownClass(cls):
        if cls.wm:
            cls.wm.stop()

    def windows_sized(self, launcher, size):
        # Found by class: the launcher's windows need not carry its pid.
        out = harness.run("xdotool", "search", "--onlyvisible", "--classname", "launcher",
                          check=False)
        return [int(w) for w in out.split() if harness.geometry(int(w))[2:] == size]

    def start_composited(self):
        return self.start_launcher(env={"WEBKIT_DISABLE_COMPOSITING_MODE": None})

    def shot(self, name, window):
        if self.manager:
            self.save_shot(f"{name}-{self.manager}.png", window)

    def centred(self, size):
        """Centred in the work area the window manager (or the test) set."""
        out = harness.run("xprop", "-root", "-notype", "_NET_WORKAREA")
        left, top, width, height = (int(v) for v in out.split("=")[1].split(",")[:4])
        return ((left + width - size[0]) // 2, (top + height - size[1]) // 2)

    def test_start_never_shows_the_colour_key_and_types_into_the_page(self):
        x, y = self.centred(LOGIN_SIZE)
        # A compositing manager may still show an earlier test's page there.
        harness.wait_for(lambda: not self.page_shown(x, y), timeout=20,
                         what="the screen clear of an earlier login page")
        launcher = self.start_composited()
        # Samples from before the windows map until the page is on the screen.
        frames = []
        deadline = time.monotonic() + 40
        while not self.page_shown(x, y):
            self.assertLess(time.monotonic(), deadline, "the login page never showed")
            frames.append(pink_in_well(x, y))
        frames += [pink_in_well(x, y) for _ in range(3)]
        self.assertGreater(len(frames), 3)
        self.assertEqual([f for f in frames if f > 50], [], frames)
        # The samples covered the well where the window manager put it.
        shown = [harness.geometry(w)[:2] for w in self.wait_login(launcher)]
        self.assertEqual(shown[0], shown[1], "the login window rides on the backdrop")
        self.assertLess(abs(shown[0][0] - x) + abs(shown[0][1] - y), 50, shown)

        # No click: the keys go to the page.
        harness.run("xdotool", "type", "--delay", "60", "kq")
        typed = harness.wait_for(
            lambda: [r["query"] for r in self.portal.requests("/kdrs/wd/typed")], timeout=10,
            what="the typed keys in the page")
        self.assertEqual(typed[:2], ["key=k", "key=q"])

    def test_sign_in_window_keeps_its_size_and_shrinks_after_growing(self):
        launcher = self.start_composited()
        login = self.wait_login(launcher)[0]
        self.wait_for_page(launcher)
        time.sleep(1)
        self.shot("login", login)
        self.click_login_page(launcher, layout.PAGE_QQ_BUTTON)
        social = harness.wait_for(lambda: self.windows_sized(launcher, SOCIAL_SIZE), timeout=20,
                                  what="the sign-in window at 880 x 420")
        self.assertEqual(len(social), 1)
        social = social[0]
        harness.wait_for(lambda: self.portal.requests("/qq"), what="the QQ page")
        time.sleep(1)
        self.assertEqual(harness.geometry(social), self.centred(SOCIAL_SIZE) + SOCIAL_SIZE)
        self.shot("social", login)
        if not self.manager:
            return
        # The player resizes it larger, then smaller again.
        for size in ((1000, 520), (700, 350)):
            harness.run("xdotool", "windowsize", str(social), *map(str, size))
            harness.wait_for(lambda: harness.geometry(social)[2:] == size, timeout=10,
                             what=f"the sign-in window at {size}")


    def bright_window(self):
        """A bright window over the whole screen, shown before the launcher's
        so it lies below them."""
        process = subprocess.Popen(
            ["xmessage", "-name", "kx-bright", "-title", "kx-bright", "-bg", "#%02x%02x%02x" % BRIGHT,
             "-fg", "#%02x%02x%02x" % BRIGHT, "-geometry", "1920x1080+0+0", " "],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(process.wait)
        self.addCleanup(process.terminate)
        harness.find_window("kx-bright")

    def test_soft_edge_shows_no_dark_halo_over_a_bright_window(self):
        self.bright_window()
        launcher = self.start_composited()
        x, y = self.wait_for_page(launcher)
        time.sleep(1)
        composited = compositor_running()
        if self.manager in COMPOSITES:
            self.assertEqual(composited, COMPOSITES[self.manager])
        self.shot("softedge", self.wait_login(launcher)[0])
        left, top, width, height = LEFT_EDGE
        screen = harness.grab(x + left, y + top, width, height)
        picture = backdrop_picture()
        edge = dark = unblended = blended = 0
        for row in range(height):
            for col in range(width):
                colour, alpha = picture[top + row][left + col]
                if alpha >= UNBLENDED_MIN_ALPHA:
                    continue
                edge += 1
                shown = screen[row][col]
                dark += max(shown) < 60
                unblended += near(shown, BRIGHT, 2)
                blended += near(shown, blend(colour, alpha, BRIGHT), 8)
        self.assertGreater(edge, 20 * height)
        # A dark halo is what a compositor-less screen makes of a colour
        # premultiplied for blending.
        self.assertEqual(dark, 0)
        if composited:
            self.assertEqual(blended, edge)
            self.assertLess(unblended, edge // 2)
        else:
            # The edge is cut away: the window below shows there.
            self.assertEqual(unblended, edge)


class NoWindowManagerTest(FirstShowCase):
    pass


class OpenboxTest(FirstShowCase):
    manager = "openbox"


class MutterTest(FirstShowCase):
    manager = "mutter"


def pink_in_well(x, y):
    """How many pixels of the login page's well show the colour key."""
    data = harness.grab_rgb(x + WELL[0], y + WELL[1], WELL[2], WELL[3])
    return sum(1 for p in zip(data[0::3], data[1::3], data[2::3]) if p == KEY_PINK)


def compositor_running():
    """Whether a compositing manager owns the screen's _NET_WM_CM_S0."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XGetSelectionOwner.restype = ctypes.c_ulong
    x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        raise AssertionError("no X display")
    try:
        return x11.XGetSelectionOwner(display, x11.XInternAtom(display, b"_NET_WM_CM_S0", 0)) != 0
    finally:
        x11.XCloseDisplay(display)


def backdrop_picture():
    """The backdrop's picture as rows of ((r, g, b), alpha), not premultiplied."""
    path = os.path.join(harness.SOURCE_DIR, "res", "png", "170.png")
    data = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], check=True,
                          capture_output=True, timeout=30).stdout
    width = LOGIN_SIZE[0]
    pixels = [(tuple(data[i:i + 3]), data[i + 3]) for i in range(0, len(data), 4)]
    return [pixels[row * width:(row + 1) * width] for row in range(len(pixels) // width)]


def blend(colour, alpha, under):
    """What a compositor shows of `colour` at `alpha` over `under`."""
    return tuple((c * alpha + 127) // 255 + u * (255 - alpha) // 255
                 for c, u in zip(colour, under))


def near(a, b, tolerance):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


# The cases run only under the managers above.
del FirstShowCase

if __name__ == "__main__":
    unittest.main()
