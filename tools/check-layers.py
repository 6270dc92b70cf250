#!/usr/bin/env python3
"""Checks every #include of the launcher's folders against the layer graph.

The graph is the first ```layers block of a Markdown file (docs/layers.md in
the tree). Each line names a folder, the folders it builds on directly, and
after a "|" the kinds of system header it may include:

    web: platform app | std

A folder may include its own headers and those of every folder it reaches
through the graph; anything else, any header of a kind it is not given, and
any header of no known kind is reported. A file belongs to the longest folder
of the graph that holds it; files in folders outside the graph (tests,
benchmarks) are not checked. The exit status is 0 when nothing is reported,
1 when something is, 2 when the graph itself is unusable.
"""

import argparse
import pathlib
import re
import sys

# The C++ standard library, with the C headers it carries.
STD_HEADERS = set("""
algorithm any array atomic barrier bit bitset charconv chrono codecvt compare
complex concepts condition_variable coroutine deque exception execution
expected filesystem format forward_list fstream functional future
initializer_list iomanip ios iosfwd iostream istream iterator latch limits
list locale map memory memory_resource mutex new numbers numeric optional
ostream queue random ranges ratio regex scoped_allocator semaphore set
shared_mutex source_location span sstream stack stdexcept stop_token
streambuf string string_view syncstream system_error thread tuple
type_traits typeindex typeinfo unordered_map unordered_set utility valarray
variant vector version
cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath csetjmp
csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar
cwctype
assert.h ctype.h errno.h fenv.h float.h inttypes.h limits.h locale.h math.h
setjmp.h signal.h stdarg.h stddef.h stdint.h stdio.h stdlib.h string.h
time.h uchar.h wchar.h wctype.h
""".split())

# Header kinds other than the standard library: exact names, and prefixes
# ending in "/" that cover a header folder.
HEADER_KINDS = {
    "cpu": {"cpuid.h", "emmintrin.h", "immintrin.h", "intrin.h", "nmmintrin.h",
            "pmmintrin.h", "smmintrin.h", "tmmintrin.h", "x86intrin.h", "xmmintrin.h"},
    "curl": {"curl/"},
    "png": {"png.h", "pngconf.h"},
    "openssl": {"openssl/"},
    "httplib": {"httplib.h"},
    "gtk": {"gtk/", "gdk/", "gdk-pixbuf/", "glib.h", "glib/", "glib-object.h",
            "gobject/", "gio/", "cairo.h", "cairo-xlib.h", "pango/", "libsoup/",
            "atk/"},
    "webkit": {"webkit2/", "webkit/", "JavaScriptCore/", "jsc/"},
    "x11": {"X11/"},
    "windows": {"windows.h", "winsock2.h", "ws2tcpip.h", "shellapi.h", "shlobj.h", "shldisp.h",
                "objbase.h", "ole2.h", "oleauto.h", "wininet.h", "iphlpapi.h",
                "winioctl.h", "tlhelp32.h", "commctrl.h", "exdisp.h", "mshtml.h",
                "gdiplus.h", "wincrypt.h", "wintrust.h", "softpub.h", "io.h",
                "direct.h", "process.h", "sddl.h", "atlbase.h", "atlwin.h", "comdef.h", "bcrypt.h",
                "docobj.h", "downloadmgr.h", "initguid.h", "exdispid.h", "mshtmdid.h", "mshtmhst.h",
                "ocidl.h", "servprov.h", "wrl/"},
    "posix": {"unistd.h", "fcntl.h", "sys/", "pwd.h", "grp.h", "dirent.h", "spawn.h",
              "sched.h", "pthread.h", "poll.h", "dlfcn.h", "termios.h", "syslog.h",
              "netdb.h", "netinet/", "arpa/", "net/if.h", "ifaddrs.h", "linux/",
              "asm/", "mntent.h", "utmp.h", "wordexp.h", "glob.h", "fnmatch.h",
              "libgen.h", "semaphore.h", "mqueue.h", "aio.h", "features.h", "malloc.h"},
}
# What the report calls each kind.
KIND_NAMES = {
    "std": "a standard library header",
    "cpu": "a processor intrinsics header",
    "curl": "a libcurl header",
    "png": "a libpng header",
    "openssl": "an OpenSSL header",
    "httplib": "a cpp-httplib header",
    "gtk": "a GTK/GLib header",
    "webkit": "a WebKit header",
    "x11": "an X11 header",
    "windows": "a Windows header",
    "posix": "a POSIX/Linux system header",
}

SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".c", ".in"}
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


class GraphError(Exception):
    pass


def header_kind(name):
    if name in STD_HEADERS:
        return "std"
    for kind, patterns in HEADER_KINDS.items():
        for pattern in patterns:
            if name == pattern or (pattern.endswith("/") and name.startswith(pattern)):
                return kind
    return None


def read_graph(doc):
    """Returns {folder: (direct folders, header kinds)} from the doc's block."""
    try:
        lines = doc.read_text(encoding="utf-8").splitlines()
    except OSError as error:
        raise GraphError(f"{doc}: {error.strerror}")
    try:
        start = next(i for i, line in enumerate(lines) if line.strip() == "```layers")
    except StopIteration:
        raise GraphError(f"{doc}: no ```layers block")
    graph = {}
    for number, line in enumerate(lines[start + 1:], start + 2):
        text = line.strip()
        if text.startswith("```"):
            break
        if not text or text.startswith("#"):
            continue
        folder, colon, rest = text.partition(":")
        uses, bar, kinds = rest.partition("|")
        folder = folder.strip()
        if not colon or not bar or not folder:
            raise GraphError(f"{doc}:{number}: expected 'folder: folders | kinds'")
        if folder in graph:
            raise GraphError(f"{doc}:{number}: {folder} is listed twice")
        kinds = set(kinds.split())
        unknown = kinds - set(KIND_NAMES)
        if unknown:
            raise GraphError(f"{doc}:{number}: unknown header kind {sorted(unknown)[0]}")
        graph[folder] = (uses.split(), kinds)
    else:
        raise GraphError(f"{doc}: the ```layers block is not closed")
    for folder, (uses, _) in graph.items():
        for used in uses:
            if used not in graph:
                raise GraphError(f"{doc}: {folder} builds on {used}, which is not listed")
    return graph


def reachable(graph):
    """Returns {folder: every folder below it}, or raises on a cycle."""
    below = {}
    visiting = []

    def visit(folder):
        if folder in below:
            return below[folder]
        if folder in visiting:
            cycle = visiting[visiting.index(folder):] + [folder]
            raise GraphError("the layer graph has a cycle: " + " -> ".join(cycle))
        visiting.append(folder)
        found = set()
        for used in graph[folder][0]:
            found.add(used)
            found |= visit(used)
        visiting.pop()
        below[folder] = found
        return found

    for folder in graph:
        visit(folder)
    return below


def owner(path, folders):
    """The longest folder of the graph that holds a repository path."""
    best = None
    for folder in folders:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def check(root, graph):
    below = reachable(graph)
    folders = list(graph)
    problems = []
    files = set()
    for folder in folders:
        files |= {f for f in (root / folder).rglob("*") if f.suffix in SOURCE_SUFFIXES}
    for file in sorted(f for f in files if f.is_file()):
        relative = file.relative_to(root).as_posix()
        folder = owner(relative, folders)
        allowed_kinds = graph[folder][1] | {"std"}
        text = file.read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            match = INCLUDE_RE.match(line)
            if not match:
                continue
            quote, name = match.groups()
            where = f"{relative}:{number}: {quote}{name}{'>' if quote == '<' else quote}"
            if quote == "<":
                kind = header_kind(name)
                if kind is None:
                    problems.append(f"{where}: not a header of any known kind")
                elif kind not in allowed_kinds:
                    problems.append(f"{where}: {KIND_NAMES[kind]}, which {folder} may not include")
                continue
            # A bare or dotted name is relative to the including file; when
            # no such file is there, the compiler looks in the system's
            # folders, so "windows.h" in quotes is still a system header.
            if "/" not in name or name.startswith("."):
                target = normalise(f"{pathlib.PurePosixPath(relative).parent}/{name}")
                if target and not (root / target).is_file():
                    problems.append(f"{where}: no such file beside it")
                    continue
            else:
                target = name
            used = owner(target, folders) if target else None
            if used is None:
                problems.append(f"{where}: not in any folder of the layer graph")
            elif used != folder and used not in below[folder]:
                problems.append(f"{where}: {used} is not below {folder} in the layer graph")
    return problems


def normalise(path):
    """Folds "." and ".." out of a repository path; None when it leaves the tree."""
    parts = []
    for part in path.split("/"):
        if part in ("", "."):
            continue
        if part != "..":
            parts.append(part)
        elif parts:
            parts.pop()
        else:
            return None
    return "/".join(parts)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=pathlib.Path, required=True,
                        help="the tree to check")
    parser.add_argument("--graph", type=pathlib.Path,
                        help="the Markdown file with the graph (ROOT/docs/layers.md)")
    args = parser.parse_args()
    graph_doc = args.graph or args.root / "docs" / "layers.md"
    try:
        problems = check(args.root, read_graph(graph_doc))
    except GraphError as error:
        print(f"check-layers: {error}", file=sys.stderr)
        return 2
    for problem in problems:
        print(problem)
    if problems:
        print(f"check-layers: {len(problems)} include(s) break the layer graph in {graph_doc}",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
