"""A private X display for the runner tests: an Xvfb of its own, and what a user or a window
manager does to a window on it (find it, read its place, look at it, close it)."""

import ctypes
import ctypes.util
import os
import select
import shutil
import subprocess
import time
import traceback


class TestFailure(Exception):
    """A check of a case did not hold."""


def check(condition, message):
    if not condition:
        raise TestFailure(message)


class VirtualScreen:
    """Xvfb on the first free display; the server picks the number, so parallel runs never clash."""

    def __init__(self, size="2560x1600x24"):
        self.size = size
        self.process = None
        self.display = None

    def __enter__(self):
        reader, writer = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(writer), "-screen", "0", self.size, "-nolisten", "tcp"],
            pass_fds=[writer], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(writer)
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            ready, _, _ = select.select([reader], [], [], max(remaining, 0))
            chunk = os.read(reader, 16) if ready else b""
            if not chunk:
                os.close(reader)
                self.__exit__(None, None, None)
                raise TestFailure("Xvfb did not start")
            number += chunk
        os.close(reader)
        self.display = ":" + number.decode().strip()
        return self

    def __exit__(self, *_):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def _tool(self, *command, timeout=10):
        env = dict(os.environ, DISPLAY=self.display)
        return subprocess.run(command, env=env, capture_output=True, text=True, timeout=timeout)

    def find_window(self, name, alive=lambda: True, timeout=30, shown_only=False):
        """The id of the first window whose name is exactly name, waiting while alive() holds.
        shown_only leaves out unmapped windows: Qt names its hidden helper windows after the
        application, so a search by name can find one of them before the main window."""
        deadline = time.monotonic() + timeout
        search = ["xdotool", "search"] + (["--onlyvisible"] if shown_only else []) + ["--name", "^" + name + "$"]
        while time.monotonic() < deadline and alive():
            found = self._tool(*search).stdout.split()
            if found:
                return int(found[0])
            time.sleep(0.1)
        raise TestFailure("no window named %r appeared" % name)

    def window_name(self, window):
        return self._tool("xdotool", "getwindowname", str(window)).stdout.rstrip("\n")

    def geometry(self, window):
        """(x, y, width, height) of the window on the screen."""
        lines = self._tool("xdotool", "getwindowgeometry", "--shell", str(window)).stdout.split()
        values = dict(line.split("=", 1) for line in lines if "=" in line)
        return tuple(int(values[key]) for key in ("X", "Y", "WIDTH", "HEIGHT"))

    def pixel(self, x, y, keep_as=None):
        """The colour at (x, y) of the whole screen as "#rrggbb"; the screenshot is kept in
        $VELMO_SCREENSHOT_DIR under keep_as when both are given."""
        shot = subprocess.run(["import", "-display", self.display, "-window", "root", "png:-"],
                              capture_output=True, timeout=30).stdout
        folder = os.environ.get("VELMO_SCREENSHOT_DIR")
        if folder and keep_as:
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, keep_as), "wb") as out:
                out.write(shot)
        text = subprocess.run(["convert", "png:-", "-crop", "1x1+%d+%d" % (x, y), "txt:-"],
                              input=shot, capture_output=True, timeout=30).stdout.decode()
        for word in text.split():
            if word.startswith("#") and len(word) >= 7:
                return word[:7].lower()
        raise TestFailure("could not read the screen at (%d, %d)" % (x, y))

    def close_window(self, window):
        """Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW)."""
        send_delete_window(self.display, window)


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


def send_delete_window(display, window):
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = x11.XOpenDisplay(display.encode())
    check(connection, "cannot open the display %s" % display)
    try:
        event = _Event()
        event.client.type = 33  # ClientMessage
        event.client.send_event = 1
        event.client.display = connection
        event.client.window = window
        event.client.message_type = x11.XInternAtom(connection, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = 0  # CurrentTime
        x11.XSendEvent(connection, window, 0, 0, ctypes.byref(event))
        x11.XFlush(connection)
    finally:
        x11.XCloseDisplay(connection)


def require_tools(*names):
    missing = [name for name in names if not shutil.which(name)]
    check(not missing, "missing tools: %s (run scripts/install-deps.sh)" % ", ".join(missing))


def run_cases(cases):
    """Runs (name, function) pairs; prints a line each and the totals. The exit code to use."""
    passed = failed = 0
    for name, case in cases:
        try:
            case()
        except (TestFailure, subprocess.TimeoutExpired) as failure:
            failed += 1
            print("FAIL   : %s: %s" % (name, failure), flush=True)
        except Exception:  # a fault of the case itself still lets the others run
            failed += 1
            print("FAIL   : %s:\n%s" % (name, traceback.format_exc()), flush=True)
        else:
            passed += 1
            print("PASS   : %s" % name, flush=True)
    print("Totals: %d passed, %d failed" % (passed, failed), flush=True)
    return 0 if failed == 0 and passed > 0 else 1
