#!/usr/bin/env python3
"""Cold start to the first frame: the program against a bare Qt Quick window.

Each run starts a fresh process with a fresh home and takes the time from just before the process
is spawned to the moment its "First frame shown" line arrives on the standard error stream; both
print that line from their window's first frameSwapped. The program's home is a copy of one
profile with one configured FTP source, so its sign-in state is still loading when the window
first draws and that first frame is the splash screen (with no source it would go straight to the
login). The profile is made once, before the runs, by the program itself from the preferences
file of earlier versions, as a user's was when they first started this version: the runs read
the preference database a user's start reads. Each of the two keeps one cache folder (font and
shader caches) over its runs, as a user's does between launches; one warm-up run of each, not
counted, fills it and brings the binaries into the page cache. Runs alternate between the two;
the figures are medians.

The second figure is the resident memory (VmRSS) once the window has settled: the program with
an empty profile, which leads to the login screen, and the reference, each read 2 s after its
first frame.
"""
import argparse
import contextlib
import json
import os
import select
import shutil
import signal
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

MARKER = b"First frame shown"
TARGET = 1.2
MEMORY_TARGET = 1.3
SETTLE_S = 2.0


def legacy_profile_with_one_source(home):
    folder = os.path.join(home, "data", "KorvelWorks", "Velmo")
    os.makedirs(folder)
    server = {"id": "bench", "name": "Bench", "url": "ftp://127.0.0.1:2121", "token": "", "userId": "ana",
              "type": "ftp", "port": 2121, "username": "ana", "password": None, "rootPath": "/", "lastUsed": None}
    with open(os.path.join(folder, "preferences.json"), "w", encoding="utf-8") as f:
        json.dump({"configured_servers": [json.dumps(server)], "active_server_id": "bench"}, f)


def environment(home, cache):
    env = dict(os.environ)
    for name in ("DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM", "QT_QUICK_BACKEND", "QSG_RENDER_LOOP"):
        env.pop(name, None)
    runtime = os.path.join(home, "runtime")
    os.makedirs(runtime, mode=0o700)
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CACHE_HOME=cache, XDG_RUNTIME_DIR=runtime)
    return env


def resident_mb(pid):
    with open(f"/proc/{pid}/status", encoding="ascii") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    raise RuntimeError(f"no VmRSS for process {pid}")


def run_once(program, profile, cache, timeout, settle=0.0):
    """Spawns the program in a fresh home (a copy of `profile` when given) and waits for its first
    frame. Returns the milliseconds to it and, when `settle` is given, the resident memory that
    many seconds later."""
    home = tempfile.mkdtemp(prefix="velmo-start-up-")
    try:
        if profile:
            shutil.copytree(profile, home, dirs_exist_ok=True)
        env = environment(home, cache)
        start = time.monotonic()
        proc = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        try:
            seen = b""
            while True:
                left = start + timeout - time.monotonic()
                if left <= 0:
                    raise RuntimeError(f"{program}: no first frame within {timeout} s")
                ready, _, _ = select.select([proc.stderr], [], [], left)
                if not ready:
                    continue
                chunk = os.read(proc.stderr.fileno(), 65536)
                now = time.monotonic()
                if not chunk:
                    raise RuntimeError(f"{program} ended (code {proc.wait()}) without a first frame:\n"
                                       + seen.decode(errors="replace"))
                seen += chunk
                if MARKER in seen:
                    shown_ms = (now - start) * 1000.0
                    if not settle:
                        return shown_ms, None
                    time.sleep(settle)
                    if proc.poll() is not None:
                        raise RuntimeError(f"{program} ended (code {proc.returncode}) after its first frame")
                    return shown_ms, resident_mb(proc.pid)
        finally:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
    finally:
        shutil.rmtree(home, ignore_errors=True)


def make_profile(program, folder, cache, timeout):
    """The profile of the runs: the program imports the preferences of earlier versions into its
    database on its first start; that home, once the program has ended, is the profile."""
    legacy = tempfile.mkdtemp(prefix="velmo-start-up-legacy-")
    try:
        legacy_profile_with_one_source(legacy)
        home = tempfile.mkdtemp(prefix="velmo-start-up-")
        env = environment(home, cache)
        shutil.copytree(legacy, home, dirs_exist_ok=True)
        proc = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        seen = b""
        deadline = time.monotonic() + timeout
        while MARKER not in seen and time.monotonic() < deadline:
            ready, _, _ = select.select([proc.stderr], [], [], 1.0)
            chunk = os.read(proc.stderr.fileno(), 65536) if ready else b""
            if ready and not chunk:
                break
            seen += chunk
        proc.send_signal(signal.SIGTERM)
        proc.wait(10)
        if MARKER not in seen:
            raise RuntimeError(f"{program} did not start to make the profile:\n" + seen.decode(errors="replace"))
        # Ended by a signal, the program left its write-ahead log behind: fold it into the database
        # as a normal exit does.
        database = os.path.join(home, "data", "KorvelWorks", "Velmo", "preferences.sqlite")
        if os.path.exists(database):
            with contextlib.closing(sqlite3.connect(database)) as connection:
                connection.execute("PRAGMA wal_checkpoint(TRUNCATE)")
        shutil.copytree(os.path.join(home, "data"), os.path.join(folder, "data"))
        shutil.rmtree(home, ignore_errors=True)
    finally:
        shutil.rmtree(legacy, ignore_errors=True)
    if not os.path.exists(os.path.join(folder, "data", "KorvelWorks", "Velmo", "preferences.sqlite")):
        raise RuntimeError("the program made no preference database")


def measure(args, caches):
    profile = os.path.join(caches, "profile")
    make_profile(args.ours, profile, os.path.join(caches, "ours"), args.timeout)
    programs = {"ours": (args.ours, profile), "reference": (args.reference, None)}
    for name, (program, seed) in programs.items():
        run_once(program, seed, os.path.join(caches, name), args.timeout)  # warm-up, not counted
    times = {"ours": [], "reference": []}
    for run in range(args.runs):
        order = ("reference", "ours") if run % 2 == 0 else ("ours", "reference")
        for name in order:
            program, seed = programs[name]
            times[name].append(run_once(program, seed, os.path.join(caches, name), args.timeout)[0])
        print(f"run {run + 1}: ours {times['ours'][-1]:.0f} ms, reference {times['reference'][-1]:.0f} ms",
              flush=True)
    # Memory at the login screen: an empty profile, after a warm-up run of each (its screens'
    # shaders go to the cache), not counted.
    programs = {"ours": args.ours, "reference": args.reference}
    for name, program in programs.items():
        run_once(program, None, os.path.join(caches, name), args.timeout, SETTLE_S)
    memory = {"ours": [], "reference": []}
    for run in range(args.memory_runs):
        order = ("reference", "ours") if run % 2 == 0 else ("ours", "reference")
        for name in order:
            memory[name].append(run_once(programs[name], None, os.path.join(caches, name), args.timeout,
                                         SETTLE_S)[1])
        print(f"memory run {run + 1}: ours {memory['ours'][-1]:.1f} MB, reference {memory['reference'][-1]:.1f} MB",
              flush=True)
    return times, memory


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--ours", required=True)
    parser.add_argument("--reference", required=True)
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--memory-runs", type=int, default=5)
    parser.add_argument("--timeout", type=float, default=60.0)
    args = parser.parse_args()

    caches = tempfile.mkdtemp(prefix="velmo-start-up-caches-")
    try:
        times, memory = measure(args, caches)
    finally:
        shutil.rmtree(caches, ignore_errors=True)

    ours = statistics.median(times["ours"])
    reference = statistics.median(times["reference"])
    print(f"ours: min {min(times['ours']):.0f}, max {max(times['ours']):.0f} ms; "
          f"reference: min {min(times['reference']):.0f}, max {max(times['reference']):.0f} ms")
    ours_mb = statistics.median(memory["ours"])
    reference_mb = statistics.median(memory["reference"])
    print(f"resident memory at the login screen: ours {ours_mb:.1f} MB, reference {reference_mb:.1f} MB, "
          f"ratio {ours_mb / reference_mb:.2f}, target {MEMORY_TARGET}")
    print(f"start-up: ours {ours:.0f}, reference {reference:.0f}, ratio {ours / reference:.2f}, target {TARGET}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
