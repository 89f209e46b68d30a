#!/bin/sh
# Installs what Velmo needs, builds it with its tests and runs every test headless.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
# No debug info: the test build is compiled from scratch on every CI run.
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE= -DVELMO_WARNINGS_AS_ERRORS=ON
cmake --build build/test
# QML: qmllint with warnings as failures.
./scripts/lint-qml.sh build/test
# C++: clang-format in check mode.
./scripts/check-format.sh
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc 2>/dev/null || echo 2)
ctest --test-dir build/test --output-on-failure --timeout 600 -j "$jobs"
