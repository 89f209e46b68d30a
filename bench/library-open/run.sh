#!/bin/sh
# library-open under its own Xvfb display with OpenGL. Usage: run.sh <build dir>
set -eu
build=$1
shift
exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" env -u QT_QPA_PLATFORM \
    "$build/bench/library-open/bench_library_open" "$@"
