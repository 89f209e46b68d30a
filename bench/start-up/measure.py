#!/usr/bin/env python3
"""Cold start to the first frame: the program against a bare Qt Quick window.

Each run starts a fresh process with a fresh home (empty config and data folders) and takes the
time from just before the process is spawned to the moment its "First frame shown" line arrives
on the standard error stream; both print that line from their window's first frameSwapped. The
program's home holds one configured FTP source, so its sign-in state is still loading when the
window first draws and that first frame is the splash screen (with no source it would go straight
to the login). Each of the two keeps one cache folder (font and shader caches) over its runs, as a
user's does between launches; one warm-up run of each, not counted, fills it and brings the
binaries into the page cache. Runs alternate between the two; the figures are medians.
"""
import argparse
import json
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

MARKER = b"First frame shown"
TARGET = 1.5


def seed_one_source(home):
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


def first_frame_ms(program, seed, cache, timeout):
    home = tempfile.mkdtemp(prefix="velmo-start-up-")
    try:
        if seed:
            seed_one_source(home)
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
                    return (now - start) * 1000.0
        finally:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
    finally:
        shutil.rmtree(home, ignore_errors=True)


def measure(args, caches):
    programs = {"ours": (args.ours, True), "reference": (args.reference, False)}
    for name, (program, seed) in programs.items():
        first_frame_ms(program, seed, os.path.join(caches, name), args.timeout)  # warm-up, not counted
    times = {"ours": [], "reference": []}
    for run in range(args.runs):
        order = ("reference", "ours") if run % 2 == 0 else ("ours", "reference")
        for name in order:
            program, seed = programs[name]
            times[name].append(first_frame_ms(program, seed, os.path.join(caches, name), args.timeout))
        print(f"run {run + 1}: ours {times['ours'][-1]:.0f} ms, reference {times['reference'][-1]:.0f} ms",
              flush=True)
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--ours", required=True)
    parser.add_argument("--reference", required=True)
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--timeout", type=float, default=60.0)
    args = parser.parse_args()

    caches = tempfile.mkdtemp(prefix="velmo-start-up-caches-")
    try:
        times = measure(args, caches)
    finally:
        shutil.rmtree(caches, ignore_errors=True)

    ours = statistics.median(times["ours"])
    reference = statistics.median(times["reference"])
    print(f"ours: min {min(times['ours']):.0f}, max {max(times['ours']):.0f} ms; "
          f"reference: min {min(times['reference']):.0f}, max {max(times['reference']):.0f} ms")
    print(f"start-up: ours {ours:.0f}, reference {reference:.0f}, ratio {ours / reference:.2f}, target {TARGET}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
