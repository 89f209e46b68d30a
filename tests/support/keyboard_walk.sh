#!/bin/bash
# The keyboard walk by hand, end to end: the app under Xvfb against the hand-run fake server, in a
# private D-Bus session with a throw-away keyring and the accessibility bus. keyboard_walk.py
# presses the keys with xdotool, reads the focus and each screen's tree over AT-SPI and takes
# screenshots at 1280x720 and 500x800 into the output folder.
#
#   tests/support/keyboard_walk.sh build/test/velmo /tmp/walk
#
# Needs xvfb, xdotool, imagemagick, dbus, gnome-keyring, at-spi2-core and python3-pyatspi.
set -u
if [ "${1:-}" != "--inside-session" ]; then
    [ $# -eq 2 ] || { echo "usage: $0 <velmo program> <output folder>" >&2; exit 2; }
    mkdir -p "$2"
    exec timeout --kill-after=5 600 dbus-run-session -- "$0" --inside-session "$(realpath "$1")" "$(realpath "$2")"
fi
app=$2
out=$3
here=$(dirname "$(realpath "$0")")
home=$(mktemp -d "${TMPDIR:-/tmp}/velmo-walk.XXXXXX")
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    rm -rf "$home"
}
trap cleanup EXIT

export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache
export XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION KDE_SESSION_VERSION WAYLAND_DISPLAY

printf '%s' "walk-$$-$RANDOM" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
/usr/libexec/at-spi-bus-launcher --launch-immediately & pids+=($!)
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$home/display" 2>"$out/xvfb.log" & pids+=($!)
for _ in $(seq 50); do [ -s "$home/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$home/display")

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 "$here/fake_jellyfin.py" "$port" >"$out/server.log" 2>&1 & pids+=($!)

QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$app" >"$out/app.log" 2>&1 & pids+=($!)
window=""
for _ in $(seq 100); do
    window=$(xdotool search --name "Korvel Velmo" 2>/dev/null | head -1)
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "FAIL: the app's window did not show" >&2; exit 1; }
xdotool windowmove "$window" 0 0
xdotool windowsize "$window" 1280 720
xdotool windowfocus "$window"
sleep 2
/usr/bin/python3 "$here/keyboard_walk.py" "$window" "http://127.0.0.1:$port" "$out"
