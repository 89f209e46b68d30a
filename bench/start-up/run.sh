#!/bin/sh
# start-up: the program's cold start to its first frame against the reference, side by side in
# one Xvfb display. Usage: run.sh <build dir> [--runs N]   (bench/run start-up calls it)
set -eu
build=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" python3 "$here/measure.py" \
    --ours "$build/velmo" --reference "$build/bench/start-up/bench_start_up_reference" "$@"
