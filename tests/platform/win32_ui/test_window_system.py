"""The Win32 window system under Wine on the test's own X server (no window
manager): the scenes program does the Windows side, this file the user's,
with real pointer input through xdotool and the screen read back through
ImageMagick's import."""

import os
import queue
import re
import subprocess
import threading
import time
import unittest

SCENES = os.environ["KX_WINDOW_SCENES"]
WINE_RUN = os.environ["KX_WINE_RUN"]
PREFIX = os.environ["KX_WINE_PREFIX"]

BLUE, RED, GREEN = (0, 0, 255), (255, 0, 0), (0, 255, 0)


def wait_for(predicate, timeout=15.0, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True, timeout=20)


def pixel(x, y):
    out = subprocess.run(["import", "-window", "root", "-crop", f"1x1+{x}+{y}", "-depth", "8",
                          "txt:-"],
                         check=True, capture_output=True, text=True, timeout=20).stdout
    match = re.search(r"\((\d+),(\d+),(\d+)", out.splitlines()[-1])
    return tuple(int(v) for v in match.groups())


def wine_env():
    env = dict(os.environ, WINEPREFIX=PREFIX, WINEARCH="win64", WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    return env


def setUpModule():
    # wine-run makes the prefix (once, under its lock); the scenes then run
    # through wine itself, so their output can be read as it comes.
    subprocess.run([WINE_RUN, f"--prefix={PREFIX}", SCENES, "none"], check=True, timeout=300,
                   stdout=subprocess.DEVNULL)


def tearDownModule():
    # The prefix's server ends before this test's Xvfb does, so the next
    # windowed test's programs find their own display.
    for flag in ("-k", "-w"):
        subprocess.run(["wineserver", flag], env=wine_env(), check=False, timeout=60)


def numbers_after(prefix, line):
    """The numbers of a scene's line after its prefix."""
    return [int(v) for v in re.findall(r"-?\d+", line[len(prefix):])]


class Scene:
    """One run of the scenes program, its output read line by line."""

    def __init__(self, name):
        self.process = subprocess.Popen(["wine", SCENES, name], env=wine_env(),
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.strip())
        self.process.stdout.close()

    def expect(self, prefix, timeout=20.0):
        """The next line starting with prefix; lines before it are kept in seen."""
        return self.expect_each(prefix, timeout=timeout)[0]

    def expect_each(self, *prefixes, timeout=20.0):
        """The next line of each prefix, in whatever order the program's
        threads print them; lines before and between are kept in seen."""
        found = {}
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                missing = [p for p in prefixes if p not in found]
                raise AssertionError(f"no line {missing!r}; saw {self.seen}")
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            self.seen.append(line)
            prefix = next((p for p in prefixes if p not in found and line.startswith(p)), None)
            if prefix is not None:
                found[prefix] = line
                if len(found) == len(prefixes):
                    return [found[p] for p in prefixes]

    def numbers(self, prefix):
        return numbers_after(prefix, self.expect(prefix))

    def send(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()

    def close(self):
        if self.process.poll() is None:
            try:
                self.send("quit")
            except BrokenPipeError:
                pass
        try:
            return self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise
        finally:
            self.process.stdin.close()


class WindowSystemTest(unittest.TestCase):
    def scene(self, name):
        scene = Scene(name)
        self.addCleanup(scene.close)
        return scene

    def click(self, x, y):
        xdotool("mousemove", x, y, "click", 1)

    def test_worker_posts_arrive_in_order_on_the_ui_thread(self):
        scene = self.scene("posts")
        self.assertEqual(scene.expect("posts"), "posts 2000 ordered 1 ui 1 title Posts")
        self.assertEqual(scene.close(), 0)

    def check_layered(self, scene, shown, name):
        scene.expect("ready")
        # The scene covers (100,100)-(400,300); its left half lets the window
        # below show through and take the clicks, the right half is its own.
        wait_for(lambda: pixel(150, 200) == BLUE and pixel(350, 200) == shown,
                 what=f"the see-through half and the {name} half")
        self.click(150, 200)
        self.assertEqual(scene.expect("down"), "down Below 50 100")
        self.click(350, 200)
        self.assertEqual(scene.expect("down"), f"down {name} 250 100")

    def test_colour_key_pixels_show_and_pass_clicks_to_the_window_below(self):
        scene = self.scene("colourkey")
        self.check_layered(scene, RED, "Keyed")
        # Hover after the pointer rests, leave once it goes.
        xdotool("mousemove", 360, 210)
        self.assertEqual(scene.expect("hover"), "hover Keyed")
        xdotool("mousemove", 900, 700)
        self.assertEqual(scene.expect("leave"), "leave Keyed")

    def test_transparent_pixels_of_an_alpha_window_pass_clicks_through(self):
        self.check_layered(self.scene("alpha"), GREEN, "Alpha")

    def drag(self, scene, start, end):
        scene.expect("ready")
        wait_for(lambda: pixel(*start) == RED, what="the window on the screen")
        xdotool("mousemove", *start, "mousedown", 1)
        scene.expect("loop")
        for step in range(1, 5):
            xdotool("mousemove", start[0] + (end[0] - start[0]) * step // 4,
                    start[1] + (end[1] - start[1]) * step // 4)
        xdotool("mouseup", 1)
        return scene.numbers("moved")

    def test_move_loop_follows_the_pointer_until_release(self):
        scene = self.scene("move")
        moved = self.drag(scene, (150, 150), (250, 200))
        # Model and native window both at the new place, WM_MOVE sent, no WM_SIZE.
        self.assertEqual(moved[:8], [200, 150, 400, 250, 200, 150, 400, 250])
        self.assertGreater(moved[8], 0)
        self.assertEqual(moved[9], 0)
        wait_for(lambda: pixel(390, 240) == RED and pixel(150, 120) != RED,
                 what="the window drawn at its new place")

    def test_size_loop_from_the_corner_resizes(self):
        scene = self.scene("size")
        moved = self.drag(scene, (290, 190), (340, 230))
        self.assertEqual(moved[:8], [100, 100, 350, 240, 100, 100, 350, 240])
        self.assertGreater(moved[9], 0)
        wait_for(lambda: pixel(340, 230) == RED, what="the grown window repainted")

    def test_work_area_is_the_desktops(self):
        # Without a window manager the X screen is the work area; Wine
        # reads no _NET_WORKAREA of its own accord here.
        width, height = (int(v) for v in
                         os.environ.get("KX_XVFB_SCREEN", "1920x1080x24").split("x")[:2])
        scene = self.scene("workarea")
        self.assertEqual(scene.numbers("workarea"), [0, 0, width, height])

    def test_message_box_from_a_worker_blocks_it_until_answered(self):
        scene = self.scene("messagebox")
        scene.expect("ready")
        # The box's button and the UI thread's dispatching while it is up
        # come from two threads.
        button_line, dispatched = scene.expect_each("button", "dispatched")
        button = numbers_after("button", button_line)
        self.assertEqual(dispatched, "dispatched while asking 1")
        self.assertFalse(any(line.startswith("answer") for line in scene.seen))
        self.click((button[0] + button[2]) // 2, (button[1] + button[3]) // 2)
        self.assertEqual(scene.expect("answer"), "answer 7")

    def test_popup_menu_returns_the_clicked_item_or_zero(self):
        scene = self.scene("menu")
        scene.expect("ready")
        scene.send("menu")
        item = scene.numbers("menu-item")
        self.assertGreaterEqual(item[1], 400)
        self.click((item[0] + item[2]) // 2, (item[1] + item[3]) // 2)
        self.assertEqual(scene.expect("chosen"), "chosen 12")
        scene.send("menu")
        scene.expect("menu-item")
        self.click(1000, 900)
        self.assertEqual(scene.expect("chosen"), "chosen 0")


    def test_other_programs_reach_a_window_by_its_class_name_with_accepted_messages(self):
        scene = self.scene("outside")
        scene.expect("ready")
        subprocess.run(["wine", SCENES, "post"], env=wine_env(), check=True, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        accepted = 0x400 + 20
        self.assertEqual(scene.expect("outside"), f"outside {accepted} 7")
        # The refused message between the two never reaches the procedure.
        self.assertEqual(scene.expect("outside"), f"outside {accepted} 8")


class TrayTest(unittest.TestCase):
    """The icon against a real XEmbed tray (trayer)."""

    def setUp(self):
        self.trayer = subprocess.Popen(["trayer", "--edge", "bottom", "--align", "right",
                                        "--widthtype", "pixel", "--width", "200",
                                        "--heighttype", "pixel", "--height", "32"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.stop_trayer)
        wait_for(lambda: self.tray_window(), what="the tray")

    def stop_trayer(self):
        self.trayer.terminate()
        self.trayer.wait(timeout=10)

    def tray_window(self):
        out = subprocess.run(["xdotool", "search", "--name", "^panel$"], capture_output=True,
                             text=True).stdout.split()
        return out[0] if out else None

    def docked(self):
        """The windows inside trayer's panel: the icons it holds."""
        tree = subprocess.run(["xwininfo", "-tree", "-id", self.tray_window()],
                              capture_output=True, text=True).stdout
        return len(re.findall(r"^\s+0x[0-9a-f]+ ", tree, re.M))

    def test_icon_is_docked_and_undocked(self):
        scene = Scene("tray")
        self.addCleanup(scene.close)
        scene.expect("ready")
        before = self.docked()
        # The shell's tray comes up with Wine's desktop process, a moment
        # after the first window; until then an icon is refused.
        scene.send("add")
        self.assertEqual(scene.expect("added"), "added 1 again 0")
        wait_for(lambda: self.docked() > before, what="the icon in the tray")
        scene.send("remove")
        self.assertEqual(scene.expect("removed"), "removed 1 again 0")
        wait_for(lambda: self.docked() == before, what="the icon gone from the tray")


if __name__ == "__main__":
    unittest.main(verbosity=2)
