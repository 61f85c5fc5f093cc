#!/bin/sh
# Installs the Debian packages the build needs that are missing (deps.sh:
# quick when everything is there), then configures (once) and builds the
# project in ./build.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build="${KORVANE_BUILD_DIR:-$top/build}"
"$top/scripts/deps.sh"
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}"
fi
cmake --build "$build" -j "$(nproc)"
