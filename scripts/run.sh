#!/bin/sh
# Installs what Velmo needs, builds it and starts it.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMO_BUILD_TESTS=OFF
cmake --build build/release --target velmo
exec ./build/release/velmo "$@"
