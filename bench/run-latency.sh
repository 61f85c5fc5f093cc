#!/bin/sh
# How the run window reacts during a long run: runs the zip library's mixed
# benchmark tree in the run window and, every 20 ms while files are being
# archived, simulates a click on "Annuler" and measures how long the window
# takes to see it (the last click cancels the run). Under a real X server when
# DISPLAY is set, else on Qt's offscreen platform. Target: 200 ms at most.
#   bench/run-latency.sh [CORPUS] [SECONDS]
set -eu
. "$(dirname "$0")/corpus.sh"
top=$(cd "$(dirname "$0")/.." && pwd)
build="${KORVANE_BUILD_DIR:-$top/build}"
corpus="${1:-${TMPDIR:-/tmp}/korvane-bench-corpus}"
seconds="${2:-5}"
work="${TMPDIR:-/tmp}/korvane-bench-latency"

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -z "${KORVANE_BENCH_BUS:-}" ]; then
    KORVANE_BENCH_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
[ -n "${DISPLAY:-}" ] || export QT_QPA_PLATFORM=offscreen

[ -f "$build/lib/libkorvane_runwindow.a" ] || "$top/scripts/build.sh"
ensure_corpus "$corpus"

# The probe lives beside korvane, so that it starts Tarnel from there.
bin="$build/bin/korvane-runlatency"
src="$top/bench/run-latency/runlatency.cpp"
if [ ! -x "$bin" ] || [ "$src" -nt "$bin" ] || [ "$build/lib/libkorvane_runwindow.a" -nt "$bin" ]; then
    # shellcheck disable=SC2046
    c++ -std=c++17 -O2 -fPIC -DQT_NO_KEYWORDS "$src" -o "$bin" \
        -I"$top/app/runwindow" -I"$top/app/run" -I"$top/app/schedule" -I"$top/app/sets" \
        -I"$top/app/controls" -I"$top/core" -I"$build/generated" \
        "$build/lib/libkorvane_runwindow.a" "$build/lib/libkorvane_run.a" "$build/lib/libkorvane_schedule.a" \
        "$build/lib/libkorvane_sets.a" "$build/lib/libkorvane_controls.a" "$build/lib/libtarnelclient.a" \
        -L"$build/bin" -lbrmcore -Wl,-rpath,'$ORIGIN' \
        $(pkg-config --cflags --libs Qt6Widgets Qt6DBus dbus-1)
fi

rm -rf "$work"
mkdir -p "$work/dest"
set="$work/Reactivite.ksv"
printf 'Set de sauvegarde Korvane\r\n2.0.0\r\n%s\r\n1\r\n1\r\n0\r\n0\r\nA%s/*.*\r\n' \
    "$work/dest" "$corpus/mixed" > "$set"
"$bin" "$set" "$seconds"
