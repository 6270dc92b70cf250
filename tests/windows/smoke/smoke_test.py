"""Runs the cross-built smoke program under Wine against an HTTP server on
loopback that this test starts, and checks what the program reports
against what the server sent.

usage: smoke_test.py -- EMULATOR... PROGRAM
"""

import hashlib
import http.server
import os
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
import zlib

COMMAND = []


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def make_png(width, height, pixels):
    """An 8-bit RGBA PNG of the given pixels, its rows filtered in turn with
    None, Sub and Up, so the decoder undoes each of them."""
    stride = width * 4
    rows = [pixels[y * stride:(y + 1) * stride] for y in range(height)]
    raw = bytearray()
    for y, row in enumerate(rows):
        kind = y % 3
        if kind == 0:
            filtered = row
        elif kind == 1:
            filtered = bytes((row[x] - (row[x - 4] if x >= 4 else 0)) & 0xFF for x in range(stride))
        else:
            above = rows[y - 1]
            filtered = bytes((row[x] - above[x]) & 0xFF for x in range(stride))
        raw += bytes([kind]) + filtered
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) +
            png_chunk(b"IDAT", zlib.compress(bytes(raw))) + png_chunk(b"IEND", b""))


class Site:
    """Serves fixed bodies by path on 127.0.0.1; any other path is a 404."""

    def __init__(self, routes):
        routes = dict(routes)

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = routes.get(self.path)
                if body is None:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.base = "http://127.0.0.1:%d" % self.server.server_address[1]

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()


def run(*args, env=None):
    """Runs the program; returns its exit code and its output's lines."""
    done = subprocess.run(COMMAND + list(args), capture_output=True, text=True, timeout=300,
                          env=dict(os.environ, **(env or {})))
    return done.returncode, done.stdout.splitlines(), done.stderr


class WindowsSmoke(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.page = os.urandom(300_000)
        cls.width, cls.height = 7, 5
        cls.pixels = os.urandom(cls.width * cls.height * 4)
        image = make_png(cls.width, cls.height, cls.pixels)
        cls.site = Site({
            "/page": cls.page,
            "/image.png": image,
            "/truncated.png": image[:len(image) - 30],
            "/not-a-png": b"GIF89a, not a PNG at all",
        })

    @classmethod
    def tearDownClass(cls):
        cls.site.close()

    def test_curl_uses_schannel_with_the_system_store_for_http_only(self):
        code, out, err = run("tls")
        self.assertEqual(code, 0, err)
        self.assertEqual(len(out), 4, out)
        self.assertIn("Schannel", out[0])
        self.assertEqual(sorted(out[1].split()), ["http", "https"])
        # A built-in CA bundle or folder would be a path of this machine,
        # which Windows resolves on drive C, where any user may plant one;
        # with none, Schannel verifies against the system's store.
        self.assertEqual(out[2:], ["(none)", "(none)"])

    def test_sha256_matches_the_standard_vectors(self):
        vectors = [
            ("", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"),
            ("abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"),
            ("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
             "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"),
        ]
        for text, digest in vectors:
            with self.subTest(text=text):
                code, out, err = run("sha256", text)
                self.assertEqual((code, out), (0, [digest]), err)

    def test_libcrypto_reads_no_configuration_unasked(self):
        # Folders named by this machine's paths would lie on drive C, where
        # any user may create them; these are writable by administrators only.
        code, out, err = run("openssl-dirs")
        self.assertEqual(code, 0, err)
        self.assertEqual(len(out), 3)
        for line in out:
            self.assertRegex(line, r'^[A-Z]+: "C:/Program Files/')
        # This file would leave SHA-256 with no implementation, were it read.
        with tempfile.TemporaryDirectory() as folder:
            conf = os.path.join(folder, "openssl.cnf")
            with open(conf, "w") as file:
                file.write("openssl_conf = conf\n[conf]\nalg_section = evp\n"
                           "[evp]\ndefault_properties = fips=yes\n")
            wine_path = "Z:" + conf.replace("/", "\\")
            code, out, err = run("sha256", "abc", env={"OPENSSL_CONF": wine_path})
        self.assertEqual(code, 0, err)
        self.assertEqual(out, ["ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"])

    def test_fetch_returns_the_served_body(self):
        code, out, err = run("fetch", self.site.base + "/page")
        self.assertEqual(code, 0, err)
        self.assertEqual(out, ["%d %s" % (len(self.page), hashlib.sha256(self.page).hexdigest())])

    def test_fetch_reports_an_http_error(self):
        code, out, err = run("fetch", self.site.base + "/missing")
        self.assertEqual((code, out), (1, []))
        self.assertIn("404", err)

    def test_png_decodes_to_the_encoded_pixels(self):
        code, out, err = run("png", self.site.base + "/image.png")
        self.assertEqual(code, 0, err)
        self.assertEqual(out, ["%d %d %s" % (self.width, self.height, self.pixels.hex())])

    def test_png_rejects_broken_images(self):
        # libpng reports these through longjmp; a crash instead would not exit 1.
        for path in ["/truncated.png", "/not-a-png"]:
            with self.subTest(path=path):
                code, out, err = run("png", self.site.base + path)
                self.assertEqual((code, out), (1, []))
                self.assertTrue(err.startswith("png: "), err)


if __name__ == "__main__":
    if "--" not in sys.argv:
        sys.exit(__doc__)
    split = sys.argv.index("--")
    COMMAND = sys.argv[split + 1:]
    unittest.main(argv=sys.argv[:split], verbosity=2)
