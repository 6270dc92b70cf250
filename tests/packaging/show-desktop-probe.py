#!/usr/bin/env python3
"""Runs a command that should toggle the desktop and checks that it did.

Usage: show-desktop-probe.py COMMAND [ARGS...]

On the X display in $DISPLAY the probe poses as a window manager that offers
"show desktop" (_NET_SUPPORTING_WM_CHECK and _NET_SUPPORTED on the root
window), runs the command, and then requires two things: the command exited
with status 0, and a _NET_SHOWING_DESKTOP request reached the root window.
The second proves the command really spoke to the display; a launcher that
fell back to running without one would still exit 0.
Exits 0 when both hold, 1 otherwise. Holding the connection open also keeps
Xvfb from resetting the root window's properties between clients.
"""
import ctypes
import ctypes.util
import select
import subprocess
import sys
import time

XA_ATOM = 4
XA_WINDOW = 33
PROP_MODE_REPLACE = 0
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
CLIENT_MESSAGE = 33
COMMAND_TIMEOUT = 60
MESSAGE_WAIT = 5


class ClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("client", ClientMessageEvent), ("pad", ctypes.c_long * 24)]


def load_xlib():
    x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                  ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XPending.argtypes = [ctypes.c_void_p]
    x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
    x.XConnectionNumber.argtypes = [ctypes.c_void_p]
    return x


def main(command):
    x = load_xlib()
    display = x.XOpenDisplay(None)
    if not display:
        print("probe: cannot open the display", file=sys.stderr)
        return 1
    root = x.XDefaultRootWindow(display)
    check = x.XInternAtom(display, b"_NET_SUPPORTING_WM_CHECK", 0)
    supported = x.XInternAtom(display, b"_NET_SUPPORTED", 0)
    showing = x.XInternAtom(display, b"_NET_SHOWING_DESKTOP", 0)
    wm_name = x.XInternAtom(display, b"_NET_WM_NAME", 0)
    utf8 = x.XInternAtom(display, b"UTF8_STRING", 0)
    # The root window stands in as the manager's check window: it names
    # itself and carries the manager's name, which is all a client verifies.
    x.XChangeProperty(display, root, check, XA_WINDOW, 32, PROP_MODE_REPLACE,
                      ctypes.byref(ctypes.c_ulong(root)), 1)
    x.XChangeProperty(display, root, wm_name, utf8, 8, PROP_MODE_REPLACE, b"show-desktop-probe",
                      len(b"show-desktop-probe"))
    x.XChangeProperty(display, root, supported, XA_ATOM, 32, PROP_MODE_REPLACE,
                      ctypes.byref(ctypes.c_ulong(showing)), 1)
    x.XSelectInput(display, root, SUBSTRUCTURE_NOTIFY_MASK)
    x.XSync(display, 0)

    try:
        code = subprocess.run(command, timeout=COMMAND_TIMEOUT).returncode
    except subprocess.TimeoutExpired:
        print(f"probe: {command[0]} did not end within {COMMAND_TIMEOUT} s", file=sys.stderr)
        return 1

    requests = []
    deadline = time.monotonic() + MESSAGE_WAIT
    event = XEvent()
    while not requests and time.monotonic() < deadline:
        if x.XPending(display) == 0:
            select.select([x.XConnectionNumber(display)], [], [], 0.1)
            continue
        x.XNextEvent(display, ctypes.byref(event))
        if event.type == CLIENT_MESSAGE and event.client.message_type == showing:
            requests.append(event.client.data[0])

    print(f"probe: exit status {code}; show-desktop requests {requests}")
    return 0 if code == 0 and requests == [1] else 1


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1:]))
