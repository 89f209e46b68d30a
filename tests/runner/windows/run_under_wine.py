#!/usr/bin/env python3
"""Runs the Windows program velmo.exe and its units under Wine, against the stand-in engine.

    run_under_wine.py BUILD_DIR

BUILD_DIR holds velmo.exe, runner_units.exe and the stand-in DLLs (and, in system_stand_ins, a
dwmapi.dll that the program loads in place of Wine's). Everything happens in a temporary folder
removed afterwards: a Wine prefix made for this run (wineboot once), the program's install folder,
a private Xvfb. Wine's crash debugger and its dialogs are off and every Wine process runs under a
time-out, so a crash or a hung dialog fails a case instead of hanging the run or passing. Prints
a line per case and the totals; exits 1 when any case fails."""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from desktop_session import TestFailure, VirtualScreen, check, require_tools, run_cases  # noqa: E402

RUN_TIMEOUT = 60
# What the stand-in view paints.
VIEW_COLOUR = "#111111"
BOOT_TIMEOUT = 240
PLUGINS = ["ConnectivityPlugin", "MediaEngineLibsPlugin", "PermissionsPlugin",
           "UrlLauncherPlugin", "SharePlugin", "VideoOutputPlugin"]
DLLS = ["velmo_engine.dll"] + [name + ".dll" for name in (
    "connectivity_plugin", "media_engine_libs_plugin", "permissions_plugin",
    "url_launcher_plugin", "share_plugin", "video_output_plugin")]
# Takes the place of Wine's dwmapi.dll in the program, to log the window attributes it sets.
DWMAPI_STAND_IN = os.path.join("system_stand_ins", "dwmapi.dll")
PERSONALIZE_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"
DARK_MODE_ATTRIBUTE = 20  # DWMWA_USE_IMMERSIVE_DARK_MODE


def wine_tools():
    """The 64-bit loader and server: called directly, Debian's wrapper asks for wine32."""
    loader = "/usr/lib/wine/wine64" if os.access("/usr/lib/wine/wine64", os.X_OK) else \
        shutil.which("wine64") or shutil.which("wine")
    server = "/usr/lib/wine/wineserver64" if os.access("/usr/lib/wine/wineserver64", os.X_OK) else \
        shutil.which("wineserver")
    check(loader and server, "Wine is not installed (run scripts/install-deps.sh)")
    return loader, server


def windows_path(path):
    """Wine's Z: drive is the Unix root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Wine:
    def __init__(self, root, display):
        self.loader, self.server = wine_tools()
        self.root = root
        self.outputs = 0
        home = os.path.join(root, "home")
        os.makedirs(home)
        self.env = dict(
            os.environ,
            WINEPREFIX=os.path.join(root, "prefix"),
            WINEARCH="win64",
            WINELOADER=self.loader,
            WINEDEBUG="fixme-all",
            # No Mono or Gecko installer dialogs, no menu entries, no crash debugger.
            WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe,winedbg.exe=d",
            DISPLAY=display,
            HOME=home,
            XDG_CONFIG_HOME=os.path.join(home, ".config"),
            XDG_DATA_HOME=os.path.join(home, ".local", "share"),
            XDG_CACHE_HOME=os.path.join(home, ".cache"),
            LC_ALL="C.UTF-8",
        )
        for name in list(self.env):
            if name.startswith("VELMO_STAND_IN_"):
                del self.env[name]

    def boot(self):
        # One server for the whole run, started first so that it stays between the programs
        # instead of starting anew for each.
        os.makedirs(self.env["WINEPREFIX"])
        errors = os.path.join(self.root, "wineserver.err")
        with open(errors, "w") as err:
            # It forks into the background: the first process ends at once.
            server = subprocess.run([self.server, "-p"], env=self.env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=err, timeout=30)
        check(server.returncode == 0, "wineserver did not start: " + read_text(errors))
        result = self.run(["wineboot", "-i"], timeout=BOOT_TIMEOUT)
        check(result.returncode == 0, "wineboot failed:\n" + result.stderr)
        # Belt and braces: should the debugger start after all, it shows no dialog.
        result = self.run(["reg", "add", "HKCU\\Software\\Wine\\WineDbg", "/v", "ShowCrashDialog",
                           "/t", "REG_DWORD", "/d", "0", "/f"])
        check(result.returncode == 0, "could not turn off the crash dialog:\n" + result.stderr)

    def start(self, command, extra_env=None, cwd=None):
        """Output goes to files, not pipes: the prefix's services that a program starts inherit
        its standard handles and keep them open after it ends."""
        env = dict(self.env, **(extra_env or {}))
        self.outputs += 1
        base = os.path.join(self.root, "output-%d" % self.outputs)
        with open(base + ".out", "w") as out, open(base + ".err", "w") as err:
            process = subprocess.Popen([self.loader] + command, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                       stdout=out, stderr=err, start_new_session=True)
        process.output_base = base
        return process

    def finish(self, process, timeout=RUN_TIMEOUT):
        """Waits for the process; past the time-out it and the prefix's processes are killed."""
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            self.kill_all()
            raise TestFailure("still running after %d s (a hung dialog or loop):\n%s"
                              % (timeout, read_text(process.output_base + ".err")))
        return subprocess.CompletedProcess(process.args, process.returncode,
                                           read_text(process.output_base + ".out"),
                                           read_text(process.output_base + ".err"))

    def run(self, command, extra_env=None, cwd=None, timeout=RUN_TIMEOUT):
        return self.finish(self.start(command, extra_env, cwd), timeout)

    def kill_all(self):
        quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
        subprocess.run([self.server, "-k"], env=self.env, timeout=30, **quiet)
        subprocess.run([self.server, "-w"], env=self.env, timeout=30, **quiet)


class ProgramRun:
    """One start of velmo.exe: its exit code, its standard error and the stand-in's log."""

    def __init__(self, returncode, stderr, log):
        self.returncode = returncode
        self.stderr = stderr
        self.log = log

    def calls(self, name):
        return [entry for entry in self.log if entry.get("call") == name]

    def event(self, name):
        found = [entry for entry in self.log if entry.get("event") == name]
        check(found, "the stand-in logged no %s event" % name)
        return found[0]

    def describe(self):
        return "exit code %s\nstandard error:\n%s" % (self.returncode, self.stderr[-3000:])


class Runner:
    def __init__(self, build_dir, root, screen, wine):
        self.build_dir = build_dir
        self.root = root
        self.screen = screen
        self.wine = wine
        self.install = os.path.join(root, "install")
        self.elsewhere = os.path.join(root, "elsewhere")
        self.runs = 0
        self._install()

    def _install(self):
        """The program as a user has it: the DLLs beside it and the application's files in data."""
        data = os.path.join(self.install, "data")
        os.makedirs(os.path.join(data, "assets"))
        for name in ["velmo.exe", DWMAPI_STAND_IN] + DLLS:
            shutil.copy2(os.path.join(self.build_dir, name), self.install)
        for name in ("icudtl.dat", "app.so"):
            with open(os.path.join(data, name), "w") as out:
                out.write("stand-in\n")
        os.makedirs(self.elsewhere)

    def program(self, arguments=(), knobs=None, while_running=None):
        """Starts velmo.exe from another working directory; while_running(log_reader, process)
        may act on the running program."""
        self.runs += 1
        log_path = os.path.join(self.root, "engine-%d.log" % self.runs)
        env = {"VELMO_STAND_IN_LOG": windows_path(log_path),
               "WINEDLLOVERRIDES": self.wine.env["WINEDLLOVERRIDES"] + ";dwmapi=n,b"}
        env.update(knobs or {})
        process = self.wine.start([os.path.join(self.install, "velmo.exe")] + list(arguments),
                                  extra_env=env, cwd=self.elsewhere)

        def read_log():
            if not os.path.exists(log_path):
                return []
            with open(log_path, encoding="utf-8") as log:
                return [json.loads(line) for line in log if line.strip()]

        try:
            if while_running:
                while_running(read_log, process)
        except Exception:
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            raise
        result = self.wine.finish(process)
        return ProgramRun(result.returncode, result.stderr, read_log())


def wait_for_event(read_log, process, name, timeout=RUN_TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if any(entry.get("event") == name for entry in read_log()):
            return
        check(process.poll() is None, "the program ended (exit code %s) before %s"
              % (process.returncode, name))
        time.sleep(0.05)
    raise TestFailure("no %s within %d s" % (name, timeout))


def read_text(path):
    with open(path, encoding="utf-8", errors="replace") as text:
        return text.read()


def expected_window(dpi):
    scale = dpi / 96
    return {"x": int(10 * scale), "y": int(10 * scale),
            "width": int(1280 * scale), "height": int(720 * scale)}


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    build_dir = os.path.abspath(sys.argv[1])
    # A stopped run still cleans up after itself.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    require_tools("Xvfb", "xdotool", "import", "convert")
    root = tempfile.mkdtemp(prefix="velmo-wine-")
    wine = None
    try:
        with VirtualScreen() as screen:
            wine = Wine(root, screen.display)
            started = time.monotonic()
            wine.boot()
            print("Wine prefix ready in %.1f s" % (time.monotonic() - started), flush=True)
            runner = Runner(build_dir, root, screen, wine)
            return run_cases(cases(runner))
    except TestFailure as failure:
        print("FAIL   : setting up Wine: %s" % failure, flush=True)
        print("Totals: 0 passed, 1 failed", flush=True)
        return 1
    finally:
        if wine:
            wine.kill_all()
        shutil.rmtree(root, ignore_errors=True)


def cases(runner):
    wine = runner.wine
    seen = {}

    def shown_and_closed_by_the_user():
        """The first run, at 96 DPI: arguments, then the user looks at the window and closes it."""
        if "first" not in seen:
            def look_and_close(read_log, process):
                wait_for_event(read_log, process, "frame_callback_returned")
                window = runner.screen.find_window("Korvel Velmo", alive=lambda: process.poll() is None)
                x, y, width, height = runner.screen.geometry(window)
                # Shown is not yet painted on the X screen: look until the view shows.
                deadline = time.monotonic() + 10
                while True:
                    seen["pixel"] = runner.screen.pixel(x + width // 2, y + height // 2,
                                                        keep_as="windows_runner.png")
                    if seen["pixel"] == VIEW_COLOUR or time.monotonic() > deadline:
                        break
                    time.sleep(0.1)
                runner.screen.close_window(window)

            try:
                seen["first"] = runner.program(["a", "b c", "ü ñ"], while_running=look_and_close)
            except TestFailure as failure:
                seen["first"] = failure  # the cases that read this run fail alike, without rerunning it
        if isinstance(seen["first"], TestFailure):
            raise seen["first"]
        return seen["first"]

    def crash_fails_fast():
        result = wine.run([os.path.join(runner.build_dir, "runner_units.exe"), "--crash"], timeout=30)
        check(result.returncode != 0, "a crash ended with exit code 0")

    def units():
        scratch = os.path.join(runner.root, "units")
        os.makedirs(scratch)
        result = wine.run([os.path.join(runner.build_dir, "runner_units.exe"),
                           windows_path(os.path.join(runner.install, "velmo.exe")), windows_path(scratch)])
        print("".join("    " + line for line in result.stdout.splitlines(True)), end="", flush=True)
        check(result.returncode == 0, "the units failed:\n" + result.stderr[-3000:])

    def arguments_reach_the_engine():
        run = shown_and_closed_by_the_user()
        created = run.calls("engine_create")
        check(len(created) == 1, "engine created %d times\n%s" % (len(created), run.describe()))
        check(created[0]["arguments"] == ["a", "b c", "ü ñ"],
              "the engine got %r" % created[0]["arguments"])

    def data_folder_beside_the_program():
        created = shown_and_closed_by_the_user().calls("engine_create")[0]
        data = windows_path(os.path.join(runner.install, "data"))
        expected = {"assets": data + "\\assets", "icu_data": data + "\\icudtl.dat",
                    "app_library": data + "\\app.so", "started": True}
        for key, value in expected.items():
            check(created[key] == value, "%s is %r, expected %r" % (key, created[key], value))

    def plugins_register_in_order():
        run = shown_and_closed_by_the_user()
        sequence = [("registrar", entry["name"]) if entry.get("call") == "plugin_registry_registrar"
                    else ("register", entry["plugin"])
                    for entry in run.log
                    if entry.get("call") == "plugin_registry_registrar" or "plugin" in entry]
        expected = [step for name in PLUGINS for step in (("registrar", name), ("register", name))]
        check(sequence == expected, "plug-in calls were %r" % sequence)
        check(all(entry["registrar"] for entry in run.log if "plugin" in entry),
              "a plug-in got no registrar")

    def view_fills_the_client_area_and_shows_with_the_first_frame():
        run = shown_and_closed_by_the_user()
        created = run.calls("view_controller_create")
        check(len(created) == 1, "%d view controllers" % len(created))
        paint = run.event("first_paint")
        client = paint["parent_client"]
        check((created[0]["width"], created[0]["height"]) == (client["width"], client["height"]),
              "view created at %sx%s for a client area of %sx%s" % (
                  created[0]["width"], created[0]["height"], client["width"], client["height"]))
        check(paint["view"] == client, "the view %r does not fill the client area %r" % (paint["view"], client))
        check(not paint["top_level_visible"], "the window was visible before its first frame")
        check(run.event("frame_callback_returned")["top_level_visible"],
              "the window was not shown by the first frame")
        check(seen["pixel"] == VIEW_COLOUR, "the window's middle shows %s, not the view" % seen["pixel"])

    def user_close_ends_with_zero():
        run = shown_and_closed_by_the_user()
        check(run.returncode == 0, run.describe())
        check(run.log and run.log[-1].get("call") == "view_controller_destroy",
              "the view was not ended last: %r" % run.log[-3:])

    def window_scaled_for(dpi):
        def case():
            if dpi == 96:
                run = shown_and_closed_by_the_user()
            else:
                run = runner.program(knobs={"VELMO_STAND_IN_DPI": str(dpi), "VELMO_STAND_IN_CLOSE_AFTER_MS": "0"})
                check(run.returncode == 0, run.describe())
            top_level = run.event("first_paint")["top_level"]
            check(top_level == expected_window(dpi), "window at %r, expected %r" % (top_level, expected_window(dpi)))
        return case

    def failing_view_ends_with_one():
        run = runner.program(knobs={"VELMO_STAND_IN_FAIL_VIEW": "1", "VELMO_STAND_IN_CLOSE_AFTER_MS": "0"})
        check(run.returncode == 1, run.describe())
        check(not any(entry.get("event") for entry in run.log), "the failed view drew: %r" % run.log)
        check(not run.calls("engine_plugin_registry"), "plug-ins registered without a view")
        check(run.calls("view_controller_destroy"), "the failed view controller was not ended")

    def no_console_from_the_desktop():
        run = shown_and_closed_by_the_user()
        check(not run.calls("engine_create")[0]["console"], "the program opened a console")
        check(not run.calls("desktop_resync_output_streams"), "the engine's output was moved to a new console")

    def plugins_find_an_apartment_threaded_com():
        apartments = {entry["plugin"]: entry["apartment"] for entry in shown_and_closed_by_the_user().log
                      if "plugin" in entry}
        check(apartments == {name: "single-threaded" for name in PLUGINS},
              "COM apartments of the plug-ins' thread: %r" % apartments)

    def window_class_carries_icon_101():
        check(shown_and_closed_by_the_user().event("first_paint")["class_icon_101"],
              "the window's class has not the program's icon 101")

    def title_bar_follows_apps_use_light_theme():
        try:
            for light, dark in ((0, 1), (1, 0)):
                result = wine.run(["reg", "add", PERSONALIZE_KEY, "/v", "AppsUseLightTheme", "/t", "REG_DWORD",
                                   "/d", str(light), "/f"])
                check(result.returncode == 0, "could not set AppsUseLightTheme:\n" + result.stderr)
                run = runner.program(knobs={"VELMO_STAND_IN_CLOSE_AFTER_MS": "0"})
                check(run.returncode == 0, run.describe())
                # The system may ask again (a theme message); every answer is the same.
                writes = {(entry["attribute"], entry["size"], entry.get("value"))
                          for entry in run.calls("dwm_set_window_attribute") if entry["window"] == "Korvel Velmo"}
                check(writes == {(DARK_MODE_ATTRIBUTE, 4, dark)},
                      "with AppsUseLightTheme %d the window's attributes were set to %r" % (light, writes))
        finally:
            wine.run(["reg", "delete", PERSONALIZE_KEY, "/v", "AppsUseLightTheme", "/f"])

    return [
        ("a crash ends its run with an error, not a dialog", crash_fails_fast),
        ("units", units),
        ("the arguments after the program name reach the engine as UTF-8", arguments_reach_the_engine),
        ("the data folder beside the program is found from another working directory",
         data_folder_beside_the_program),
        ("the plug-ins register in order, each with a registrar of its name", plugins_register_in_order),
        ("the view fills the client area and the window shows with the first frame",
         view_fills_the_client_area_and_shows_with_the_first_frame),
        ("closing the window ends the engine and the program with exit code 0", user_close_ends_with_zero),
        ("at 96 DPI the window is at (10, 10) with 1280 x 720 pixels", window_scaled_for(96)),
        ("at 144 DPI the window is at (15, 15) with 1920 x 1080 pixels", window_scaled_for(144)),
        ("at 120 DPI the window is at (12, 12) with 1600 x 900 pixels", window_scaled_for(120)),
        ("a failing view ends the program with exit code 1", failing_view_ends_with_one),
        ("started from the desktop without a debugger, the program has no console", no_console_from_the_desktop),
        ("the plug-ins are registered on a thread of an apartment-threaded COM",
         plugins_find_an_apartment_threaded_com),
        ("the window's class carries the program's icon 101", window_class_carries_icon_101),
        ("the title bar is dark while AppsUseLightTheme is 0 and light while it is 1",
         title_bar_follows_apps_use_light_theme),
    ]


if __name__ == "__main__":
    sys.exit(main())
