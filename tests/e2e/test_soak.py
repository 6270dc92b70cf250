"""The soak: one launcher enters the game and returns to the login window
many times, then opens and closes the social sign-in window many times, and
its UI process must not grow: memory stays flat and no file descriptor or
thread accumulates.

The portal serves pages the test writes: the login page enters the game
when the command file says so, the game page returns to the login window
when told, and the sign-in page closes itself once loaded, so every cycle is
exact and checked through the portal's request log and the X window state.

KX_SOAK_CYCLES and KX_SOAK_SOCIAL set the counts (20 and 20 by default; the
full soak is 200 and 100). KX_SOAK_REPORT names a JSON file for the figures.
"""

import json
import os
import time
import unittest

import harness

LOGIN_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>soak login</title>
<style>html, body { margin: 0; height: 100%; }
button { position: fixed; left: 0; top: 0; width: 100%; height: 100%; }</style></head>
<body><button onclick="window.open('http://localhost:@LOGIN@/qq?soak=' + Date.now())">sign in</button>
<script>
let entered = false;
async function poll() {
  if (entered) return;
  try {
    const reply = await fetch('/soak/cmd.txt?' + Date.now(), {cache: 'no-store'});
    const command = (await reply.text()).trim();
    if (command.startsWith('game ')) {
      entered = true;
      location.href = '/soak/game.html?wd_entergame=1&wd_server=7&cycle=' + command.slice(5);
      return;
    }
  } catch (e) {}
  setTimeout(poll, 120);
}
poll();
</script></body></html>
"""

GAME_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>soak game</title></head><body>game
<script>
const cycle = new URLSearchParams(location.search).get('cycle');
async function poll() {
  try {
    const reply = await fetch('/soak/cmd.txt?' + Date.now(), {cache: 'no-store'});
    if ((await reply.text()).trim() === 'back ' + cycle) {
      location.href = '/soak/game.html?wd_returnlogin=1&cycle=' + cycle;
      return;
    }
  } catch (e) {}
  setTimeout(poll, 120);
}
poll();
</script></body></html>
"""

SOCIAL_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>soak sign-in</title></head><body>sign-in
<script>setTimeout(function () { location.href = '/qq?wd_returnlogin=1'; }, 150);</script>
</body></html>
"""


def process_figures(pid):
    """The UI process's memory (kB), open descriptors and threads."""
    figures = {}
    with open(f"/proc/{pid}/smaps_rollup", encoding="ascii") as f:
        for line in f:
            parts = line.split()
            if len(parts) == 3 and parts[2] == "kB":
                figures[parts[0].rstrip(":")] = int(parts[1])
    return {
        "pss_kb": figures["Pss"],
        "rss_kb": figures["Rss"],
        "anon_kb": figures["Anonymous"],
        "fds": len(os.listdir(f"/proc/{pid}/fd")),
        "threads": len(os.listdir(f"/proc/{pid}/task")),
    }


class RequestWatcher:
    """Reads the portal's request log as it grows."""

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.entries = []

    def poll(self):
        if not os.path.exists(self.path):
            return self.entries
        with open(self.path, encoding="utf-8") as f:
            f.seek(self.offset)
            while True:
                line = f.readline()
                if not line.endswith("\n"):
                    break
                self.offset += len(line.encode("utf-8"))
                self.entries.append(json.loads(line))
        return self.entries

    def count(self, path, **params):
        return sum(1 for e in self.poll()
                   if e["path"] == path and all(e["params"].get(k) == v for k, v in params.items()))


class SoakTest(harness.LauncherTestCase):

    def setUp(self):
        super().setUp()
        # The portal again, now serving this test's pages and offering no upgrade.
        self.portal.stop()
        os.remove(self.portal.deployment)
        self.pages = os.path.join(self.root, "pages")
        os.makedirs(os.path.join(self.pages, "kdrs", "wd"))
        os.makedirs(os.path.join(self.pages, "soak"))
        self.command("wait")
        self.portal = harness.Portal(self.root, ["--pages", self.pages, "--version-offer", "3.0.0.0"])
        self.portal.start()
        self.write("kdrs/wd/index.html", LOGIN_PAGE.replace("@LOGIN@", str(self.portal.ports["Login"])))
        self.write("soak/game.html", GAME_PAGE)
        self.write("qq.html", SOCIAL_PAGE)
        self.requests = RequestWatcher(self.portal.log_path)

    def write(self, name, text):
        path = os.path.join(self.pages, name)
        with open(path + ".new", "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(path + ".new", path)

    def command(self, text):
        self.write("soak/cmd.txt", text + "\n")

    def visible(self):
        return len(harness.windows_of(self.pid))

    def wait_login_shown(self, loads, what):
        harness.wait_for(lambda: self.requests.count("/kdrs/wd/index.html") >= loads,
                         timeout=30, what=f"login page load {loads} ({what})")
        harness.wait_for(lambda: self.visible() == 2, timeout=30,
                         what=f"the login window and the backdrop alone ({what})")
        self.assertTrue(self.launcher.alive(), self.launcher.output())

    def game_cycle(self, cycle):
        self.command(f"game {cycle}")
        harness.wait_for(lambda: self.requests.count("/soak/game.html", cycle=str(cycle)) >= 1,
                         timeout=30, what=f"the game page of cycle {cycle}")
        harness.wait_for(lambda: self.visible() == 1, timeout=30,
                         what=f"the game window alone (cycle {cycle})")
        # Waiting first, so the login page does not enter again when it reloads.
        self.command("wait")
        self.command(f"back {cycle}")
        self.wait_login_shown(cycle + 1, f"cycle {cycle}")

    def social_cycle(self, number):
        x, y, width, height = harness.geometry(self.login_window)
        # A point other than the last one: a pointer already in place would
        # keep a synchronous move waiting.
        harness.click(x + width // 2 + number % 2, y + height // 2)
        harness.wait_for(lambda: self.requests.count("/qq", wd_returnlogin="1") >= number,
                         timeout=30, what=f"sign-in page {number} loaded and closing")
        harness.wait_for(lambda: self.visible() == 2, timeout=30,
                         what=f"the sign-in window closed again ({number})")
        self.assertTrue(self.launcher.alive(), self.launcher.output())

    def settle(self):
        time.sleep(1.0)
        return process_figures(self.pid)

    def test_game_and_sign_in_cycles_leave_the_ui_process_flat(self):
        cycles = int(os.environ.get("KX_SOAK_CYCLES", "20"))
        socials = int(os.environ.get("KX_SOAK_SOCIAL", "20"))
        self.launcher = self.start_launcher()
        self.pid = self.launcher.process.pid
        self.wait_login_shown(1, "start")
        # The login window and the backdrop lie on each other: either's middle
        # is the login page.
        self.login_window = harness.windows_of(self.pid)[0]
        figures = {"start": self.settle()}

        baseline_cycle = min(10, max(1, cycles // 2))
        for cycle in range(1, cycles + 1):
            self.game_cycle(cycle)
            if cycle in (baseline_cycle, 100, cycles):
                figures[f"cycle {cycle}"] = self.settle()

        # The social window is opened by a click on the login page.
        baseline_social = min(10, max(1, socials // 2))
        for number in range(1, socials + 1):
            self.social_cycle(number)
            if number in (baseline_social, socials) or number % 100 == 0:
                figures[f"social {number}"] = self.settle()

        report = os.environ.get("KX_SOAK_REPORT")
        if report:
            with open(report, "w", encoding="utf-8") as f:
                json.dump(figures, f, indent=2)
        print(json.dumps(figures, indent=2))

        # Resident memory, and the private part of it, from the end of the
        # warm-up of each kind of cycle (the first use of a window type pulls
        # in code and caches) to its end. The proportional size is reported
        # too, but it moves with the page engine's helper processes (the
        # pages they share are divided among fewer or more).
        base = figures[f"cycle {baseline_cycle}"]
        end = figures[f"social {socials}"] if socials else figures[f"cycle {cycles}"]
        spans = [(base, figures[f"cycle {cycles}"])]
        if socials:
            spans.append((figures[f"social {baseline_social}"], end))
        for first, last in spans:
            self.assertLess(last["rss_kb"] - first["rss_kb"], 5 * 1024, figures)
            self.assertLess(last["anon_kb"] - first["anon_kb"], 5 * 1024, figures)
        # A few descriptors and threads come and go with the page engine's
        # helpers; one per cycle would show far above this slack.
        descriptors = sorted(os.readlink(f"/proc/{self.pid}/fd/{fd}")
                             for fd in os.listdir(f"/proc/{self.pid}/fd"))
        self.assertLessEqual(end["fds"], base["fds"] + 3, (figures, descriptors))
        self.assertLessEqual(end["threads"], base["threads"] + 3, figures)

if __name__ == "__main__":
    unittest.main()
