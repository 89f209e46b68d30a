#!/bin/sh
# playback-smooth under its own Xvfb display with OpenGL. Usage: run.sh <build dir>
set -eu
build=$1
shift
exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" env -u QT_QPA_PLATFORM \
    "$build/bench/playback-smooth/bench_playback_smooth" "$@"
