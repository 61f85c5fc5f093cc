#!/bin/sh
# Installs what is missing and builds (build.sh), then runs the whole test
# suite on a private D-Bus session bus with Qt's offscreen platform.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build="${KORVANE_BUILD_DIR:-$top/build}"
"$top/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY || true
exec dbus-run-session -- ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
