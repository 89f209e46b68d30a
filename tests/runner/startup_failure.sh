#!/bin/sh
# A start-up step that fails (here: the preference file cannot be read) prints its error and
# ends the program with a non-zero exit code instead of leaving it without a window.
set -u
program=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/data/KorvelWorks/Velmo/preferences.json" # a folder where the file should be
HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" QT_QPA_PLATFORM=offscreen \
    timeout 30 "$program" > "$home/out.txt" 2>&1
code=$?
cat "$home/out.txt"
if [ "$code" -eq 0 ] || [ "$code" -eq 124 ]; then
    echo "FAIL: expected a non-zero exit code, got $code"
    exit 1
fi
if ! grep -q "Start-up failed: " "$home/out.txt"; then
    echo "FAIL: no start-up error on the standard error stream"
    exit 1
fi
echo "PASS: exit code $code"
