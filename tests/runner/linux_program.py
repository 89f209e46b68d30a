#!/usr/bin/env python3
"""The Linux program velmo as a user starts it, on a private Xvfb.

    linux_program.py VELMO STAND_IN_APP

VELMO is the built program with the real application library in data/ beside it; STAND_IN_APP
is a stand-in library that records the arguments it gets. Each case runs under a time-out, with
a home folder of its own and no session bus. Prints a line per case and the totals; exits 1 when
any case fails."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_session import TestFailure, VirtualScreen, check, require_tools, run_cases  # noqa: E402

RUN_TIMEOUT = 60


class Session:
    def __init__(self, program, stand_in, root, screen):
        self.program = program
        self.stand_in = stand_in
        self.root = root
        self.screen = screen
        self.runs = 0

    def environment(self, extra):
        self.runs += 1
        home = os.path.join(self.root, "home-%d" % self.runs)
        os.makedirs(home)
        env = {name: value for name, value in os.environ.items()
               if not name.startswith(("LC_", "LANG", "QT_", "VELMO_STAND_IN_"))}
        env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_CACHE_HOME=os.path.join(home, "cache"),
                   XDG_RUNTIME_DIR=home, DISPLAY=self.screen.display, QT_QPA_PLATFORM="xcb",
                   LANG="C.UTF-8",
                   # No session bus: the app starts without system media controls, and nothing
                   # is launched on the side.
                   DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(home, "no-bus"))
        env.update(extra)
        return env

    def start(self, program, extra_env=None, arguments=(), cwd=None):
        env = self.environment(extra_env or {})
        output = open(os.path.join(env["HOME"], "output.txt"), "w+")
        process = subprocess.Popen([program] + list(arguments), env=env, cwd=cwd or env["HOME"],
                                   stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT)
        process.output = output
        return process

    def finish(self, process, timeout=RUN_TIMEOUT):
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            raise TestFailure("still running after %d s:\n%s" % (timeout, output_of(process)))
        return output_of(process)

    def main_window(self, process):
        try:
            window = self.screen.find_window("Korvel Velmo", alive=lambda: process.poll() is None,
                                             shown_only=True)
        except TestFailure:
            if process.poll() is None:
                raise
            window = None
        check(process.poll() is None, "the program ended (exit code %s):\n%s"
              % (process.returncode, output_of(process)))
        return window

    def real_app(self, extra_env=None, while_shown=None):
        """Starts the program, waits for its first frame, then closes the main window like a
        user: (exit code, output)."""
        process = self.start(self.program, extra_env)
        try:
            window = self.main_window(process)
            wait_for_output(process, "[App] First frame shown")
            result = {"name": self.screen.window_name(window), "geometry": self.screen.geometry(window)}
            if while_shown:
                while_shown(process, result)
            self.screen.close_window(window)
        except BaseException:
            process.kill()
            process.wait()
            raise
        output = self.finish(process)
        return process.returncode, output, result


def output_of(process):
    process.output.flush()
    process.output.seek(0)
    return process.output.read()


def wait_for_output(process, text, timeout=RUN_TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if text in output_of(process):
            return
        check(process.poll() is None, "the program ended before %r:\n%s" % (text, output_of(process)))
        time.sleep(0.05)
    raise TestFailure("no %r within %d s:\n%s" % (text, timeout, output_of(process)))


def threads_of(pid):
    names = []
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, task)) as comm:
                names.append(comm.read().strip())
        except OSError:
            pass
    return names


def german_locale(root):
    """A de_DE.UTF-8 locale compiled into a folder of the run (LOCPATH), so the case does not
    depend on the machine's generated locales. The decimal comma shows it is in force."""
    folder = os.path.join(root, "locales")
    os.makedirs(folder)
    made = subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", os.path.join(folder, "de_DE.UTF-8")],
                          capture_output=True, text=True, timeout=120)
    env = {"LOCPATH": folder, "LANG": "de_DE.UTF-8", "LC_ALL": "de_DE.UTF-8"}
    probe = subprocess.run([sys.executable, "-c",
                            "import locale; locale.setlocale(locale.LC_ALL, ''); "
                            "print(locale.localeconv()['decimal_point'])"],
                           env=dict(os.environ, **env), capture_output=True, text=True, timeout=30)
    check(probe.stdout.strip() == ",", "the de_DE.UTF-8 locale is not in force (localedef: %s %s)"
          % (made.returncode, made.stderr.strip()))
    return env


def cases(session):
    root = session.root

    def title_size_and_close():
        code, output, shown = session.real_app()
        check(shown["name"] == "Korvel Velmo", "title %r" % shown["name"])
        check(shown["geometry"] == (10, 10, 1280, 720), "window at %r" % (shown["geometry"],))
        check(code == 0, "exit code %s after closing the window:\n%s" % (code, output))

    def scaled_window():
        code, output, shown = session.real_app({"QT_SCALE_FACTOR": "1.5"})
        check(shown["geometry"] == (15, 15, 1920, 1080), "window at %r" % (shown["geometry"],))
        check(code == 0, "exit code %s:\n%s" % (code, output))

    def libmpv_waits_for_a_player_under_a_german_locale():
        def mpv_not_loaded(process, shown):
            # The login screen plays nothing: libmpv is opened by the first player, not at start.
            wait_for_output(process, "[AudioHandler] Repository set")
            check("mpv/mpv core" not in threads_of(process.pid), "a libmpv core runs at the login screen:\n%s"
                  % output_of(process))
            with open("/proc/%d/maps" % process.pid) as maps:
                check("libmpv" not in maps.read(), "libmpv is loaded at the login screen")

        code, output, _ = session.real_app(german_locale(root), while_shown=mpv_not_loaded)
        for complaint in ("Non-C locale", "could not start", "Could not start"):
            check(complaint not in output, "the program complained:\n" + output)
        check(code == 0, "exit code %s:\n%s" % (code, output))

    def install(name, with_library):
        folder = os.path.join(root, name)
        os.makedirs(os.path.join(folder, "data"))
        shutil.copy2(session.program, folder)
        if with_library:
            shutil.copy2(session.stand_in, os.path.join(folder, "data", "app.so"))
        return os.path.join(folder, "velmo")

    def arguments_handed_on():
        program = install("stand-in", with_library=True)
        record = os.path.join(root, "arguments.bin")
        elsewhere = os.path.join(root, "elsewhere")
        os.makedirs(elsewhere)
        arguments = ["a", "b c", "ü ñ", ""]
        process = session.start(program, {"VELMO_STAND_IN_APP_RECORD": record, "VELMO_STAND_IN_APP_EXIT_CODE": "7"},
                                arguments, cwd=elsewhere)
        output = session.finish(process)
        check(process.returncode == 7, "exit code %s, not the library's 7:\n%s" % (process.returncode, output))
        check(os.path.exists(record), "the library beside the program was not started:\n" + output)
        with open(record, "rb") as recorded:
            handed = recorded.read().split(b"\0")[:-1]
        check(handed[1:] == [argument.encode() for argument in arguments], "the library got %r" % handed)

    def missing_library():
        program = install("no-library", with_library=False)
        process = session.start(program)
        output = session.finish(process)
        check(process.returncode == 1, "exit code %s" % process.returncode)
        check("Could not load" in output and "app.so" in output, "no reason given:\n" + output)

    return [
        ("the window is titled Korvel Velmo, 1280 x 720 at (10, 10), and closing it ends with 0",
         title_size_and_close),
        ("with QT_SCALE_FACTOR=1.5 the window is 1920 x 1080 at (15, 15)", scaled_window),
        ("under LANG=de_DE.UTF-8 libmpv waits for the first player", libmpv_waits_for_a_player_under_a_german_locale),
        ("the arguments reach the library beside the program, from another working directory",
         arguments_handed_on),
        ("without the application library the program ends with 1 and says why", missing_library),
    ]


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    program, stand_in = (os.path.abspath(path) for path in sys.argv[1:])
    require_tools("Xvfb", "xdotool", "localedef")
    root = tempfile.mkdtemp(prefix="velmo-linux-program-")
    try:
        with VirtualScreen() as screen:
            return run_cases(cases(Session(program, stand_in, root, screen)))
    except TestFailure as failure:
        print("FAIL   : setting up: %s" % failure, flush=True)
        print("Totals: 0 passed, 1 failed", flush=True)
        return 1
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
