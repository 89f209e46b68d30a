#!/bin/sh
# A start-up step that fails (here: the app-data folder cannot be created, because a plain file
# stands where it should be) prints its error, shows it in a window, and ends the program with a
# non-zero exit code once the user closes that window.
set -u
program=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/data/KorvelWorks"
echo "not a folder" > "$home/data/KorvelWorks/Velmo"
cat > "$home/drive.sh" <<'DRIVE'
#!/bin/sh
# Runs inside the X server: start the program, find its window, press Return on it.
"$1" > "$2/out.txt" 2>&1 &
pid=$!
# Only a shown window: Qt names its hidden helper windows after the application too.
wid=$(timeout 30 xdotool search --sync --onlyvisible --name '^Korvel Velmo$' | head -n 1)
if [ -z "$wid" ]; then
    echo "FAIL: no window showed the failure"
    kill "$pid" 2>/dev/null
    wait "$pid"
    exit 97
fi
sleep 1 # let the window draw before the picture is taken
if [ -n "${VELMO_SCREENSHOT_DIR:-}" ]; then
    mkdir -p "$VELMO_SCREENSHOT_DIR"
    import -window "$wid" "$VELMO_SCREENSHOT_DIR/startup_failure.png"
fi
xdotool windowfocus --sync "$wid" key Return
( sleep 20; kill "$pid" 2>/dev/null ) &
wait "$pid"
DRIVE
chmod +x "$home/drive.sh"
HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" QT_QPA_PLATFORM=xcb \
    timeout 60 xvfb-run -a -s "-screen 0 1280x720x24" "$home/drive.sh" "$program" "$home"
code=$?
cat "$home/out.txt"
if [ "$code" -eq 97 ]; then
    exit 1
fi
if [ "$code" -eq 0 ] || [ "$code" -eq 124 ] || [ "$code" -eq 143 ]; then
    echo "FAIL: expected the exit code 1 after the window was closed, got $code"
    exit 1
fi
if ! grep -q "Start-up failed: " "$home/out.txt"; then
    echo "FAIL: no start-up error on the standard error stream"
    exit 1
fi
echo "PASS: exit code $code"
