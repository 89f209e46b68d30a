#!/bin/bash
# Runs a test program on a private D-Bus session bus of its own, so the fake services it registers
# never meet the user's session and nothing is left behind.
#
#   run_with_private_bus.sh <program> [arguments...]
set -u

if ! command -v dbus-run-session >/dev/null; then
    echo "FAIL: dbus-run-session is not installed (Debian package dbus)" >&2
    exit 1
fi
if [ $# -lt 1 ]; then
    echo "usage: $0 <program> [arguments...]" >&2
    exit 1
fi
# The program checks for this before it registers anything on the session bus.
export VELMO_PRIVATE_BUS=1
exec dbus-run-session -- "$@"
