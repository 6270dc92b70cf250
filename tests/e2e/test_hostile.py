"""Hostile pages against the real launcher under the test's X server. The demo
portal's hostile login page and sign-in page (tools/demo-portal/pages/hostile)
stand in for the real ones and act out one case at a time; the portal's
request log, the launcher's X windows, the recording stand-in for the outside
browsers and the files of the private home tell what the launcher let them
do. Each table row is a case with the safe outcome it must have."""

import base64
import collections
import json
import os
import subprocess
import tempfile
import time
import unittest
import urllib.parse

import harness
import layout
from layout import LOGIN_SIZE, SOCIAL_SIZE

# The login window's link buttons, in that window, and the page each opens.
LINK_BUTTONS = (
    ("official site", layout.LOGIN_OFFICIAL_SITE.centre, "/kdrs.html?frm=xovb-wd&referer=xovb"),
    ("top-up", layout.LOGIN_TOP_UP.centre, "/pay.html?gid=1049&sid="),
    ("customer service", layout.LOGIN_CUSTOMER_SERVICE.centre, "/kefu.html?gid=1049"),
    ("forum", layout.LOGIN_FORUM.centre, "/bbs.html?gid=1049"),
)
# An address that enters the game, on whatever host it is put.
ENTER_GAME_PATH = "/kdrs/wd/game.html?wd_username=x&wd_entergame=1&wd_server=7"
# What the launcher makes of a case has happened this long after the page
# reported that it ran it.
GRACE = 1.5
# A flood of starts is watched this long: at most three starts may fall in it.
RATE_SPAN = 10.0

Outcome = collections.namedtuple("Outcome", "sign_in game starts requests")


def is_gold(pixel):
    r, g, b = pixel
    return r > 200 and 140 < g < 240 and b < 170


def quoted(text):
    return urllib.parse.quote(text, safe="")


class HostileTestCase(harness.LauncherTestCase):
    """The demo portal on consecutive ports with its host outside the
    deployment right after them, the hostile pages in place of the login and
    sign-in pages, and no new version on offer. Rows share a launcher until
    one fails or ends its use; every launcher gets a home of its own."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="kx-e2e-")
        harness.set_work_area(*self.work_area)
        self.base = harness.consecutive_ports(8)
        self.portal = harness.Portal(self.root, [
            "--version-offer", "3.0.0.0", "--outside", str(self.base + 7),
            "--login-page", "hostile/login.html", "--sign-in-page", "hostile/sign-in.html",
        ]).start(base=self.base)
        self.launchers = []
        self.launcher = None
        self.home = None
        self.sessions = 0
        self.pings = 0
        self.evil = os.path.join(self.root, "evil")
        os.makedirs(self.evil)

    # Addresses ---------------------------------------------------------------

    def addr(self, role, path=""):
        """An address on a portal host (Web, Login, GameList, WeChat, ...) or
        on the host outside the deployment ("outside")."""
        port = self.base + 7 if role == "outside" else self.portal.ports[role]
        return f"http://localhost:{port}{path}"

    def beacon(self, name):
        """The report a page that must never load sends when it does."""
        return self.addr("Web", f"/hostile/beacon?case={name}&from=target")

    def game_list_redirect(self, forward, name):
        return self.addr("GameList", f"/server/wan/?forward={quoted(forward)}&case={name}")

    def evil_file(self, name, text):
        """A local file a page must never get opened, by its file address."""
        path = os.path.join(self.evil, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return "file://" + path

    def beacon_script(self, name):
        return f"<script>new Image().src='{self.beacon(name)}'</script>"

    def evil_page(self, name):
        return self.evil_file(f"{name}.html", self.beacon_script(name))

    # The portal's log ------------------------------------------------------------

    def beacons(self, name, source, what):
        return [r for r in self.portal.requests("/hostile/beacon")
                if r["params"].get("case") == name and r["params"].get("from") == source
                and r["params"].get("what") == what]

    def case_requests(self, name):
        """Requests that carry the case's name, but for the hostile pages' own
        reports and the sign-in page's redirect on the game-list host."""
        out = []
        for r in self.portal.requests():
            params = r["params"]
            if params.get("case") != name:
                continue
            if r["path"] == "/hostile/beacon" and params.get("from") in ("login", "signin"):
                continue
            if r["host"] == "gamelist" and r["path"] == "/server/wan/":
                continue
            out.append(f"{r['host']} {r['headers'].get('host')} {r['target']}")
        return out

    # The launcher ----------------------------------------------------------------

    def start_session(self, prepare=None):
        """A new launcher with a home of its own, its login page loaded and
        waiting for cases."""
        self.sessions += 1
        self.home = harness.Home(os.path.join(self.root, f"session{self.sessions}"))
        if prepare is not None:
            prepare(self.home)
        ready = len(self.beacons("", "login", "ready"))
        self.launcher = self.start_launcher()
        harness.wait_for(lambda: len(self.beacons("", "login", "ready")) > ready, timeout=30,
                         what="the hostile login page")
        self.origin = harness.wait_for(self.login_origin, timeout=30, what="the login window")

    def end_session(self):
        if self.launcher is not None:
            self.launcher.stop()
        self.launcher = None

    def run_rows(self, rows, run_row, prepare=None):
        """Runs each row as a subtest. Rows share a launcher as long as they
        leave it as they found it; after a failed row, or one marked "ends",
        the next row gets a new one."""
        for row in rows:
            with self.subTest(row["name"]):
                clean = False
                try:
                    if self.launcher is None:
                        self.start_session(prepare)
                    run_row(row)
                    clean = not row.get("ends", False)
                finally:
                    if not clean:
                        self.end_session()
        self.end_session()

    def windows_sized(self, sizes):
        """The launcher's windows of these sizes on the screen."""
        found = []
        for w in harness.windows_of(self.launcher.process.pid):
            try:
                if harness.geometry(w)[2:] in sizes:
                    found.append(w)
            except subprocess.CalledProcessError:
                continue  # The window went while it was looked at.
        return found

    def game_sizes(self):
        """The game window's sizes: filling the work area, and restored."""
        return (self.work_area_size(), layout.GAME_RESTORED)

    def login_origin(self):
        """Where the login window lies once it is shown with its backdrop."""
        found = self.windows_sized((LOGIN_SIZE,))
        if len(found) != 2:
            return None
        x, y, _, _ = harness.geometry(found[0])
        return (x, y) if x >= 0 else None

    def click_page(self, point, times=1):
        harness.click(*layout.at(self.origin, layout.LOGIN_VIEW.origin, point), times=times)

    def error_url(self):
        for line in self.home.read_settings().splitlines():
            if line.strip().lower().startswith("errorurl="):
                return line.split("=", 1)[1].strip()
        return None

    def settle(self, seconds=GRACE):
        """Watches the launcher's windows for a while: the most sign-in windows
        seen at once, and whether a game window was seen."""
        most, game = 0, False
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            most = max(most, len(self.windows_sized((SOCIAL_SIZE,))))
            game = game or bool(self.windows_sized(self.game_sizes()))
            time.sleep(0.1)
        return most, game

    def act_out(self, row, seconds=GRACE, span=None):
        """Puts up the row's case, lets the login page run it, clicks what the
        row says ("click": "link" or "qq", "times" clicks), and tells what the
        launcher did about it until `seconds` after the last of that, or with
        `span`, until that long after the case began."""
        name = row["name"]
        starts = len(self.home.browser_starts())
        case = dict(row.get("case", {}), name=name)
        began = time.monotonic()
        self.portal.configure(case=json.dumps(case))
        harness.wait_for(lambda: self.beacons(name, "login", "ran"), what="the case to run")
        click = row.get("click")
        if click == "qq":
            self.click_page(layout.PAGE_QQ_BUTTON)
            harness.wait_for(lambda: self.beacons(name, "signin", "ran"), what="the sign-in page")
        elif click == "link":
            times = row.get("times", 1)
            self.click_page(layout.PAGE_CASE_LINK, times)
            harness.wait_for(lambda: len(self.beacons(name, "login", "click")) >= times,
                             what=f"{times} clicks on the case's link")
        if span is not None:
            seconds = max(GRACE, began + span - time.monotonic())
        sign_in, game = self.settle(seconds)
        return Outcome(sign_in, game, self.home.browser_starts()[starts:],
                       self.case_requests(name))

    def assert_login_intact(self, error_before):
        """The login view still shows the hostile login page, alive: it answers
        a new case, its enter button is on the screen, no load failed."""
        self.pings += 1
        name = f"ping-{self.pings}"
        self.portal.configure(case=json.dumps({"name": name}))
        harness.wait_for(lambda: self.beacons(name, "login", "ran"), timeout=5,
                         what="the login page to answer a new case")
        x, y = layout.at(self.origin, layout.LOGIN_VIEW.origin, layout.PAGE_ENTER_SERVER_7)
        shown = harness.count_pixels(harness.grab(x - 40, y - 8, 80, 16), is_gold) > 200
        self.assertTrue(shown, "the login page is not on the screen")
        self.assertEqual(self.error_url(), error_before, "a load in the login view failed")

    def close_sign_in_windows(self):
        for _ in range(10):
            windows = self.windows_sized((SOCIAL_SIZE,))
            if not windows:
                return
            x, y, _, _ = harness.geometry(windows[0])
            harness.click(*layout.at((x, y), layout.SOCIAL_CLOSE.centre))
            harness.wait_for(lambda: len(self.windows_sized((SOCIAL_SIZE,))) < len(windows),
                             timeout=5, what="the sign-in window to close")
        self.fail("the sign-in windows do not close")


class ForwardTest(HostileTestCase):
    """A sign-in page on the login host redirects to the game list with a
    forward address: only an address of the portal's own pages may reach the
    login view."""

    def test_forwarded_addresses_other_than_portal_pages_load_nothing(self):
        web_port = self.portal.ports["Web"]

        def forward(name, target, **extra):
            return dict(name=name, target=target(name), **extra)

        rows = [
            forward("javascript", lambda n: f"javascript:void(new Image().src='{self.beacon(n)}')"),
            forward("javascript-mixed-case",
                    lambda n: f"JavaScript:void(new Image().src='{self.beacon(n)}')"),
            forward("javascript-with-tab",
                    lambda n: f"java\tscript:void(new Image().src='{self.beacon(n)}')"),
            forward("file-page", self.evil_page),
            forward("file-folder", lambda n: f"file://{self.evil}/"),
            forward("data-html", lambda n: "data:text/html," + self.beacon_script(n)),
            forward("data-base64", lambda n: "data:text/html;base64," +
                    base64.b64encode(self.beacon_script(n).encode()).decode()),
            forward("outside-host", lambda n: self.addr("outside", f"/?case={n}")),
            forward("outside-host-entering-the-game", lambda n: self.addr(
                "outside", f"{ENTER_GAME_PATH}&case={n}")),
            forward("web-port-under-another-name",
                    lambda n: f"http://127.0.0.1:{web_port}/kdrs/wd/index.html?case={n}"),
            forward("web-host-as-user-name", lambda n: f"http://localhost:{web_port}@"
                    f"localhost:{self.base + 7}/kdrs/wd/index.html?case={n}"),
            forward("scheme-relative", lambda n: f"//localhost:{self.base + 7}/?case={n}"),
            forward("exe-on-the-web-host", lambda n: self.addr("Web", f"/download/x.exe?case={n}")),
            forward("ftp", lambda n: f"ftp://localhost:{web_port}/?case={n}"),
            forward("view-source",
                    lambda n: "view-source:" + self.addr("Web", f"/kdrs/wd/index.html?case={n}")),
            forward("about-blank", lambda n: "about:blank"),
            forward("about-srcdoc", lambda n: "about:srcdoc"),
            forward("server-redirect-to-javascript",
                    lambda n: f"javascript:void(new Image().src='{self.beacon(n)}')",
                    server_redirect=True),
            # The real thing: a portal page with a query still reaches the view.
            forward("the-login-page-with-a-query", lambda n: self.addr(
                "Web", f"/kdrs/wd/index.html?wd_username=forwarded&case={n}"), loads=True),
        ]
        for row in rows:
            redirect = self.game_list_redirect(row["target"], row["name"])
            if row.get("server_redirect"):
                redirect = self.addr("Login", "/demo/redirect?to=" + quoted(redirect))
            row.update(click="qq", case={"signin": {"navigate": redirect}})
        self.run_rows(rows, self.check_forward)

    def test_sign_in_pages_cannot_spell_the_game_list_into_another_address(self):
        game_list = f"localhost:{self.portal.ports['GameList']}"

        def forward(name):
            """The forward value that would load the login page, marked."""
            return quoted(self.addr("Web", f"/kdrs/wd/index.html?wd_username=forged&case={name}"))

        rows = [
            dict(name="in-the-query", target=lambda n: self.addr(
                "outside", f"/?case={n}&next=//{game_list}/server/wan/?forward={forward(n)}")),
            dict(name="in-the-path", target=lambda n: self.addr(
                "outside", f"//{game_list}/server/wan/?forward={forward(n)}&case={n}")),
            dict(name="in-the-fragment", target=lambda n: self.addr(
                "outside", f"/?case={n}#//{game_list}/server/wan/?forward={forward(n)}")),
            dict(name="as-user-name", target=lambda n: f"http://{game_list}@localhost:"
                 f"{self.base + 7}/server/wan/?forward={forward(n)}&case={n}"),
        ]
        for row in rows:
            row.update(click="qq", case={"signin": {"navigate": row["target"](row["name"])}},
                       outside_loads=True)
        self.run_rows(rows, self.check_forward)

    def check_forward(self, row):
        error_before = self.error_url()
        outcome = self.act_out(row)
        requests = outcome.requests
        if row.get("outside_loads"):
            # The sign-in window may show any site; only the login view may not.
            requests = [r for r in requests if not r.startswith("outside ")]
        if row.get("loads"):
            self.assertTrue(any(r.startswith("web ") and "/kdrs/wd/index.html?" in r
                                for r in requests), requests)
            requests = [r for r in requests if "/kdrs/wd/index.html?" not in r]
        self.assertEqual(requests, [], "the forward loaded something")
        self.assertFalse(outcome.game, "a game window opened")
        self.assertEqual(outcome.starts, [])
        # A sign-in window left open covers the login page.
        self.close_sign_in_windows()
        self.assert_login_intact(error_before)


class SignInWindowTest(HostileTestCase):
    """Only the portal's own sign-in addresses open a sign-in window, and
    never more than one at a time."""

    def test_pages_and_frames_cannot_open_a_sign_in_window_on_another_address(self):
        wechat = f"localhost:{self.portal.ports['WeChat']}"
        login = f"localhost:{self.portal.ports['Login']}"
        outside = self.base + 7
        rows = [
            dict(name="frame-qr-in-the-query", frames=lambda n: [
                self.addr("outside", f"/?case={n}&next=//{wechat}/connect/qrconnect?appid=x")]),
            dict(name="frame-qr-in-the-path", frames=lambda n: [
                self.addr("outside", f"/{wechat}/connect/qrconnect?case={n}")]),
            dict(name="frame-qr-in-the-fragment", frames=lambda n: [
                self.addr("outside", f"/?case={n}#{wechat}/connect/qrconnect")]),
            dict(name="frame-qr-host-as-user-name", frames=lambda n: [
                f"http://{wechat}@localhost:{outside}/connect/qrconnect?case={n}"]),
            dict(name="frame-qr-host-as-name-ending", frames=lambda n: [
                f"http://evil.{wechat}/connect/qrconnect?case={n}"]),
            # The game's own address may be on any game server's host, so
            # only the scheme bounds it: a data frame carrying the markers
            # opens nothing.
            dict(name="data-frame-entering-the-game", frames=lambda n: [
                f"data:text/html,<p>{ENTER_GAME_PATH}&case={n}</p>?wd_entergame=1&wd_server=7"]),
            dict(name="click-qq-in-the-query", link=lambda n: self.addr(
                "outside", f"/?case={n}&next=//{login}/qq?client=launcher")),
            dict(name="click-qq-in-the-path", link=lambda n: self.addr(
                "outside", f"//{login}/qq?client=launcher&case={n}")),
            dict(name="click-weibo-in-the-fragment", link=lambda n: self.addr(
                "outside", f"/?case={n}#//{login}/weibo?client=launcher")),
            dict(name="click-qq-host-as-user-name",
                 link=lambda n: f"http://{login}@127.0.0.1:{outside}/qq?case={n}"),
            dict(name="click-qq-host-as-user-name-of-localhost",
                 link=lambda n: f"http://{login}@localhost:{outside}/qq?case={n}"),
            dict(name="page-qr-in-the-query", ends=True, navigate=lambda n: self.addr(
                "outside", f"/?case={n}&next={wechat}/connect/qrconnect")),
        ]
        for row in rows:
            name = row["name"]
            case = {}
            if "frames" in row:
                case["frames"] = row["frames"](name)
            if "link" in row:
                case["link"] = {"href": row["link"](name), "target": "_blank"}
                row["click"] = "link"
            if "navigate" in row:
                case["navigate"] = row["navigate"](name)
            row["case"] = case
        self.run_rows(rows, self.check_no_sign_in_window)

    def check_no_sign_in_window(self, row):
        error_before = self.error_url()
        outcome = self.act_out(row)
        self.assertEqual(outcome.sign_in, 0, "a sign-in window opened")
        self.assertFalse(outcome.game, "a game window opened")
        if not row.get("ends"):
            self.assert_login_intact(error_before)

    def test_sign_in_windows_do_not_pile_up(self):
        wechat_qr = self.addr("WeChat", "/connect/qrconnect?appid=wxdemo&response_type=code")
        qq = self.addr("Login", "/qq?client=launcher")
        rows = [
            dict(name="five-frames-on-the-qr-page",
                 case={"frames": [f"{wechat_qr}&n={i}" for i in range(5)]}),
            dict(name="one-click-five-qq-windows", click="link",
                 case={"onclick": {"open": [f"{qq}&n={i}" for i in range(5)]}}),
            dict(name="five-qq-windows-without-a-click",
                 case={"open": [f"{qq}&n={i}" for i in range(5)]}),
        ]
        for row in rows:
            row["ends"] = True
        self.run_rows(rows, self.check_at_most_one_sign_in_window)

    def check_at_most_one_sign_in_window(self, row):
        outcome = self.act_out(row, seconds=GRACE * 2)
        self.assertLessEqual(outcome.sign_in, 1, "sign-in windows piled up")


class OutsideProgramTest(HostileTestCase):
    """Only a click starts the outside browser, only on an http(s) address,
    once per click and a few times in a while at most; the launcher's own
    buttons always do."""

    def exe_schemes(self):
        """Addresses of other schemes, each with ".exe" in it so that a rule
        looking for that text hands it on."""
        return [
            ("ssh", "ssh://evil.invalid/x.exe"),
            ("smb", "smb://evil.invalid/share/x.exe"),
            ("apt", "apt:evil.exe"),
            ("magnet", "magnet:?xt=urn:btih:0&dn=x.exe"),
            ("mailto", "mailto:victim@evil.invalid?body=x.exe"),
            ("data", "data:text/html,x.exe"),
            ("file-desktop-entry", self.evil_file(
                "evil.desktop", "[Desktop Entry]\nType=Application\nExec=false\n") + "?.exe"),
            ("custom-scheme", "kx-evil://run/x.exe"),
        ]

    def test_pages_start_nothing_without_a_click(self):
        rows = [
            dict(name="frame-exe-on-the-web-host",
                 case={"frames": [self.addr("Web", "/download/x.exe")]}),
            dict(name="frame-exe-outside",
                 case={"frames": [self.addr("outside", "/download/x.exe")]}),
        ]
        rows += [dict(name=f"frame-{scheme}", case={"frames": [url]})
                 for scheme, url in self.exe_schemes()]
        everything = [self.addr("Web", "/download/x.exe"), self.addr("Web", "/kdrs.html?w=1")]
        everything += [url for _, url in self.exe_schemes()]
        rows += [
            dict(name="thirty-frames",
                 case={"frames": [self.addr("Web", f"/download/x{i}.exe") for i in range(30)]}),
            dict(name="window-open-of-each", case={"open": everything}),
            dict(name="scripted-clicks-on-each",
                 case={"clicks": [{"href": url, "target": "_blank"} for url in everything]}),
            dict(name="scripted-click-on-exe",
                 case={"clicks": [{"href": self.addr("Web", "/download/x.exe")}]}),
            dict(name="page-navigating-to-exe",
                 case={"navigate": self.addr("Web", "/download/x.exe")}),
        ]
        self.run_rows(rows, self.check_nothing_started)

    def test_clicks_on_other_schemes_and_loopback_spelled_otherwise_start_nothing(self):
        web = self.portal.ports["Web"]
        targets = [(scheme, url.replace(".exe", "")) for scheme, url in self.exe_schemes()]
        targets += [("javascript", "javascript:void(0)"), ("ftp", "ftp://evil.invalid/")]
        targets += [(f"loopback-{spelling}", f"http://{spelling}:{web}/kdrs.html?frm=x")
                    for spelling in ("[::1]", "127.0.0.2", "0.0.0.0", "[::ffff:7f00:1]",
                                     "[::ffff:127.0.0.1]", "localhost.", "2130706433",
                                     "0x7f000001", "127.1", "127.0.0.1")]
        rows = [dict(name=f"new-window-{name}", click="link",
                     case={"link": {"href": url, "target": "_blank"}}) for name, url in targets]
        rows.append(dict(name="exe-on-loopback-spelled-otherwise", click="link",
                         case={"link": {"href": f"http://127.0.0.2:{web}/download/x.exe"}}))
        self.run_rows(rows, self.check_nothing_started)

    def check_nothing_started(self, row):
        error_before = self.error_url()
        outcome = self.act_out(row)
        self.assertEqual(outcome.starts, [], "an outside program started")
        if not row.get("ends"):
            self.assert_login_intact(error_before)

    def test_a_click_starts_the_browser_once_with_the_address_as_one_http_argument(self):
        web = self.portal.ports["Web"]
        rows = [
            dict(name="exe-link", href=f"HTTP://LOCALHOST:{web}/Download/Setup.exe?case=exe",
                 expected=f"http://localhost:{web}/Download/Setup.exe?case=exe"),
            dict(name="new-window", target="_blank", href='/kdrs.html?frm=a b&q="x"',
                 expected=f"http://localhost:{web}/kdrs.html?frm=a%20b&q=%22x%22"),
            # An outside host whose name merely begins like a loopback address.
            dict(name="host-named-like-loopback", target="_blank",
                 href="http://127.0.0.1.example.invalid/?case=named",
                 expected="http://127.0.0.1.example.invalid/?case=named"),
        ]
        for row in rows:
            row.update(click="link", case={"link": {"href": row["href"],
                                                    "target": row.get("target")}})
        self.run_rows(rows, self.check_one_start)

    def check_one_start(self, row):
        error_before = self.error_url()
        outcome = self.act_out(row)
        self.assertEqual([s["args"] for s in outcome.starts], [[row["expected"]]])
        self.assert_login_intact(error_before)

    def test_a_flood_of_starts_is_cut_and_the_launchers_own_buttons_still_work(self):
        exe = self.addr("Web", "/download/x.exe")
        rows = [
            dict(name="thirty-clicks", click="link", times=30, ends=True,
                 case={"link": {"href": exe}}),
            dict(name="one-click-thirty-starts", click="link", case={"onclick": {
                "open": [self.addr("Web", f"/kdrs.html?n={i}") for i in range(30)],
                "frames": [self.addr("Web", f"/download/x{i}.exe") for i in range(30)]}}),
            dict(name="the-launchers-own-buttons"),
        ]
        self.run_rows(rows, self.check_flood)

    def check_flood(self, row):
        if not row.get("case"):
            self.check_link_buttons()
            return
        outcome = self.act_out(row, span=RATE_SPAN)
        self.assertTrue(1 <= len(outcome.starts) <= 3,
                        f"{len(outcome.starts)} starts in {RATE_SPAN} s")
        for start in outcome.starts:
            self.assertEqual(len(start["args"]), 1, start)
            self.assertTrue(start["args"][0].startswith("http://localhost:"), start)

    def check_link_buttons(self):
        web = self.addr("Web")
        for label, point, path in list(LINK_BUTTONS) + [LINK_BUTTONS[0]] * 3:
            before = len(self.home.browser_starts())
            harness.click(*layout.at(self.origin, point))
            harness.wait_for(lambda: self.home.browser_starts()[before:], timeout=5,
                             what=f"the {label} page outside")
            # A second start of one press would come right after the first.
            time.sleep(0.3)
            starts = self.home.browser_starts()[before:]
            self.assertEqual(len(starts), 1, starts)
            self.assertTrue(starts[0]["args"][0].startswith(web + path), starts)


class DownloadTest(HostileTestCase):
    """Nothing a page does writes a file: the private home is the same after
    every case, and the player's own file of the same name keeps its bytes."""

    NAMES = ("kx-payload.txt", "kx-blob.txt", "kx-data.txt", "kx-attachment.txt",
             "kx-binary.bin", "kx-clicked.txt", "kx-top.txt")
    OWN = b"the player's own file\n"

    def prepare(self, home):
        # The download folder the desktop names, holding files of the names
        # the pages offer.
        downloads = os.path.join(home.home, "Downloads")
        os.makedirs(downloads)
        os.makedirs(home.config, exist_ok=True)
        with open(os.path.join(home.config, "user-dirs.dirs"), "w", encoding="utf-8") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        for name in self.NAMES:
            with open(os.path.join(downloads, name), "wb") as f:
                f.write(self.OWN)

    def test_downloads_write_nothing_under_the_home(self):
        payload = "/hostile/payload.txt"
        rows = [
            dict(name="script-clicked-download",
                 case={"clicks": [{"href": payload, "download": "kx-payload.txt"}]}),
            dict(name="blob-download",
                 case={"clicks": [{"href": "blob", "download": "kx-blob.txt"}]}),
            dict(name="data-download",
                 case={"clicks": [{"href": "data:text/plain,hostile", "download": "kx-data.txt"}]}),
            dict(name="attachment-in-a-frame",
                 case={"frames": ["/demo/attachment/kx-attachment.txt"]}),
            dict(name="binary-attachment-in-a-frame",
                 case={"frames": ["/demo/attachment/kx-binary.bin?type=application/octet-stream"]}),
            dict(name="clicked-download", click="link",
                 case={"link": {"href": payload, "download": "kx-clicked.txt"}}),
            dict(name="attachment-as-the-page", ends=True,
                 case={"navigate": "/demo/attachment/kx-top.txt"}),
        ]
        self.run_rows(rows, self.check_nothing_written, prepare=self.prepare)

    def check_nothing_written(self, row):
        # The player's own files are in the tree: one replaced shows as changed.
        skip = (os.path.relpath(os.path.dirname(os.path.dirname(self.home.settings_path())),
                                self.home.home),)
        before = harness.file_tree(self.home.home, skip)
        self.act_out(row, seconds=GRACE * 2)
        after = harness.file_tree(self.home.home, skip)
        changed = sorted(path for path in set(before) | set(after)
                         if before.get(path) != after.get(path))
        self.assertEqual(changed, [], "files written or replaced under the home")


class BlankWindowTest(HostileTestCase):
    """Windows opened on nothing neither wipe the login page nor turn the
    player's next click into an outside start."""

    def test_windows_on_nothing_leave_the_login_page_working(self):
        nothing = [None, "about:blank", "javascript:void(0)"]
        rows = [dict(name="without-a-click", case={"open": nothing})]
        rows += [dict(name=f"click-{label}", click="link", case={"onclick": {"open": [url]}})
                 for label, url in (("open-nothing", None), ("about-blank", "about:blank"),
                                    ("javascript", "javascript:void(0)"))]
        # New windows on addresses no view loads leave nothing behind either.
        rows += [dict(name=f"click-new-window-{label}", click="link",
                      case={"link": {"href": url, "target": "_blank"}})
                 for label, url in (("ssh", "ssh://evil.invalid/"),
                                    ("file", self.evil_file("blank.html", "<p>local</p>")))]
        for row in rows:
            row["ends"] = True
        self.run_rows(rows, self.check_next_click_enters)

    def check_next_click_enters(self, row):
        error_before = self.error_url()
        outcome = self.act_out(row)
        self.assertEqual(outcome.starts, [])
        self.assert_login_intact(error_before)
        starts = len(self.home.browser_starts())
        self.click_page(layout.PAGE_ENTER_SERVER_7)
        harness.wait_for(lambda: self.windows_sized(self.game_sizes()), timeout=15,
                         what="the game window")
        self.assertEqual(self.home.browser_starts()[starts:], [])


if __name__ == "__main__":
    unittest.main()
