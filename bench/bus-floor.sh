#!/bin/sh
# The floor the session bus sets under a backup of many small files: the
# three event calls with replies per file that the engine's contract asks
# for (Cancel and two Progress), between two bare libdbus processes on a bus
# of their own. Compare with the whole run of bench/perf-bench.sh on the same
# number of files.
#   bench/bus-floor.sh [FILES] [WINDOWS]      (default 20000, "64 1024")
# BUS=broker measures dbus-broker instead of dbus-daemon.
set -eu
. "$(dirname "$0")/session-bus.sh"
top=$(cd "$(dirname "$0")/.." && pwd)
build="${KORVANE_BUILD_DIR:-$top/build}"
files="${1:-20000}"
windows="${2:-64 1024}"

if [ -z "${KORVANE_BENCH_BUS:-}" ]; then
    KORVANE_BENCH_BUS=1 exec "$(session_bus_runner)" -- "$0" "$@"
fi

bin="$build/bin/busfloor"
src="$top/bench/bus-floor/busfloor.cpp"
if [ ! -x "$bin" ] || [ "$src" -nt "$bin" ]; then
    mkdir -p "$build/bin"
    # shellcheck disable=SC2046
    c++ -std=c++17 -O2 "$src" -o "$bin" $(pkg-config --cflags --libs dbus-1)
fi

fifo=$(mktemp -u)
mkfifo "$fifo"
"$bin" sink >"$fifo" &
sink=$!
trap 'kill $sink 2>/dev/null; rm -f "$fifo"' EXIT
read -r name <"$fifo"
echo "bus-floor: cores $(nproc), $(session_bus_name)"
for w in $windows; do
    "$bin" send "$name" "$files" "$w"
done
