"""The layer check against a small fixture tree with violations planted in it."""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
SOURCE_DIR = pathlib.Path(os.environ.get("KX_SOURCE_DIR", HERE.parent.parent))
CHECK = SOURCE_DIR / "tools" / "check-layers.py"
FIXTURE = HERE / "fixture"

# Planted files: (name, path, text, what the report must say about it).
PLANTED_FILES = [
    ("upward include", "base/up.h", '#include "mid/mid.h"\n',
     'base/up.h:1: "mid/mid.h": mid is not below base in the layer graph'),
    ("sideways include", "mid/side.cpp", '#include <string>\n#include "os/files.h"\n',
     'mid/side.cpp:2: "os/files.h": os is not below mid in the layer graph'),
    ("include of a nested folder above", "mid/up.cpp", '#include "mid/inner/inner.h"\n',
     'mid/up.cpp:1: "mid/inner/inner.h": mid/inner is not below mid in the layer graph'),
    ("relative include upward", "mid/inner/rel.h", '#include "../../top/top.h"\n',
     'mid/inner/rel.h:1: "../../top/top.h": top is not below mid/inner in the layer graph'),
    ("relative include out of the tree", "base/out.h", '#include "../../secret.h"\n',
     'base/out.h:1: "../../secret.h": not in any folder of the layer graph'),
    ("quoted desktop header", "top/quoted.cpp", '#include "gtk/gtk.h"\n',
     'top/quoted.cpp:1: "gtk/gtk.h": not in any folder of the layer graph'),
    ("bare system header in quotes", "mid/quoted.cpp", '#include "windows.h"\n',
     'mid/quoted.cpp:1: "windows.h": no such file beside it'),
    ("GTK header", "mid/view.cpp", "#include <gtk/gtk.h>\n",
     "mid/view.cpp:1: <gtk/gtk.h>: a GTK/GLib header, which mid may not include"),
    ("WebKit header", "top/web.cpp", "#include <webkit2/webkit2.h>\n",
     "top/web.cpp:1: <webkit2/webkit2.h>: a WebKit header, which top may not include"),
    ("X11 header, indented", "top/x.cpp", "#if 1\n  #  include <X11/Xlib.h>\n#endif\n",
     "top/x.cpp:2: <X11/Xlib.h>: an X11 header, which top may not include"),
    ("windows.h", "os/win.cpp", "#include <windows.h>\n",
     "os/win.cpp:1: <windows.h>: a Windows header, which os may not include"),
    ("POSIX header outside the OS folder", "top/stat.cpp", "#include <sys/stat.h>\n",
     "top/stat.cpp:1: <sys/stat.h>: a POSIX/Linux system header, which top may not include"),
    ("POSIX header in a header", "base/fd.h", "#pragma once\n#include <unistd.h>\n",
     "base/fd.h:2: <unistd.h>: a POSIX/Linux system header, which base may not include"),
    ("header of no known kind", "top/odd.cpp", "#include <somelib/odd.h>\n",
     "top/odd.cpp:1: <somelib/odd.h>: not a header of any known kind"),
]

# Planted graph lines: (name, block of the fixture's graph, what stderr must say).
PLANTED_GRAPHS = [
    ("cycle", "base: top | std\nos: base | std posix\nmid: base | std\nmid/inner: mid | std\n"
     "top: mid/inner os | std\n", "cycle: "),
    ("unknown folder", "base: | std\nmid: base lost | std\n", "mid builds on lost, which is not listed"),
    ("unknown header kind", "base: | std qt\n", "unknown header kind qt"),
    ("line without kinds", "base: | std\nmid: base\n", "expected 'folder: folders | kinds'"),
    ("folder twice", "base: | std\nbase: | std posix\n", "base is listed twice"),
]


def run_check(root):
    return subprocess.run([sys.executable, str(CHECK), "--root", str(root)],
                          capture_output=True, text=True, timeout=60)


class LayerCheckTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.tmp.name) / "tree"
        shutil.copytree(FIXTURE, self.root)

    def tearDown(self):
        self.tmp.cleanup()

    def test_clean_tree_passes(self):
        # The fixture uses every allowed road: its own folder, a folder two
        # steps down, a nested folder, a relative include and the OS kind;
        # its tests/ folder is outside the graph and includes GTK unchecked.
        result = run_check(self.root)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))

    def test_planted_include_is_reported(self):
        for name, path, text, expected in PLANTED_FILES:
            with self.subTest(name):
                planted = self.root / path
                planted.write_text(text)
                result = run_check(self.root)
                planted.unlink()
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertEqual(result.stdout.splitlines(), [expected])

    def test_every_violation_of_a_file_is_reported(self):
        (self.root / "base" / "many.cpp").write_text(
            '#include <cairo.h>\n#include "top/top.h"\n#include <vector>\n#include <pwd.h>\n')
        result = run_check(self.root)
        self.assertEqual(result.returncode, 1)
        self.assertEqual([line.split(":")[1] for line in result.stdout.splitlines()],
                         ["1", "2", "4"])
        self.assertIn("3 include(s)", result.stderr)

    def test_unusable_graph_is_refused(self):
        doc = self.root / "docs" / "layers.md"
        for name, block, expected in PLANTED_GRAPHS:
            with self.subTest(name):
                doc.write_text(f"# Graph\n\n```layers\n{block}```\n")
                result = run_check(self.root)
                self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
                self.assertIn(expected, result.stderr)

    def test_missing_graph_is_refused(self):
        (self.root / "docs" / "layers.md").write_text("# No graph here\n")
        result = run_check(self.root)
        self.assertEqual(result.returncode, 2)
        self.assertIn("no ```layers block", result.stderr)


if __name__ == "__main__":
    unittest.main()
