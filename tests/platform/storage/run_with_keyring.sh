#!/bin/bash
# Runs a test program inside a private D-Bus session with a throw-away gnome-keyring that is
# created and unlocked up front, so the real keychain code runs headless, without a prompt and
# without touching the user's own keyring (HOME and the XDG folders point at a temporary folder).
# The whole run is bounded: an unreachable keychain makes the test fail instead of hanging.
#
#   run_with_keyring.sh <program> [arguments...]
#   VELMO_KEYRING_TIMEOUT=<seconds>   limit of the whole run (default 60)
set -u

limit=${VELMO_KEYRING_TIMEOUT:-60}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

if [ "${1:-}" != "--inside-session" ]; then
    [ $# -ge 1 ] || fail "usage: $0 <program> [arguments...]"
    for tool in timeout dbus-run-session dbus-send gnome-keyring-daemon; do
        command -v "$tool" >/dev/null || fail "$tool is not installed (Debian packages dbus, gnome-keyring)"
    done
    timeout --kill-after=5 "$limit" dbus-run-session -- "$0" --inside-session "$@"
    rc=$?
    if [ $rc -eq 124 ] || [ $rc -eq 137 ]; then
        fail "the keychain test did not finish within ${limit} s (keychain unreachable or waiting for a prompt)"
    fi
    exit $rc
fi
shift

home=$(mktemp -d "${TMPDIR:-/tmp}/velmo-keyring.XXXXXX") || fail "cannot create a temporary folder"
daemon_pid=""
cleanup() {
    [ -n "$daemon_pid" ] && kill "$daemon_pid" 2>/dev/null
    rm -rf "$home"
}
trap cleanup EXIT

export HOME="$home"
export XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache"
export XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# A desktop hint could make QtKeychain pick KWallet; this session only has the Secret Service.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION KDE_SESSION_VERSION DISPLAY WAYLAND_DISPLAY

# --unlock reads the password of the login keyring from standard input and creates that keyring,
# unlocked, when it does not exist yet.
if ! printf '%s' "velmo-throwaway-$$-$RANDOM" |
        timeout 20 gnome-keyring-daemon --unlock --components=secrets >/dev/null; then
    fail "gnome-keyring-daemon could not be started in the test session"
fi

# The daemon may take a moment to own its bus name; without it, D-Bus activation would start a
# second, locked daemon. Wait for it (bounded) and note its id to end it with the session.
bus_call() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "$@" 2>/dev/null
}
for _ in $(seq 100); do
    bus_call org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q "boolean true" && break
    sleep 0.1
done
daemon_pid=$(bus_call org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets |
    awk '/uint32/ { print $2 }')
[ -n "$daemon_pid" ] || fail "the keyring daemon did not register the Secret Service on the session bus"

"$@"
