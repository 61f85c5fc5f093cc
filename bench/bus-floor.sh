#!/bin/sh
# The floor the session bus sets under a backup of many small files: the
# three event calls with replies per file that the engine's contract asks
# for (Cancel and two Progress), between two bare libdbus processes on a bus
# of their own. Compare with the whole run of bench/perf-bench.sh on the same
# number of files.
#   bench/bus-floor.sh [FILES] [WINDOWS]      (default 20000, "64 1024")
# TREE=FOLDER takes FILES from the files under it and sets the floor beside
# Info-ZIP's whole run on it (zip -r -q -6, median of RUNS, default 3), the
# yardstick of bench/perf-bench.sh; on one processor:
#   TREE=/tmp/korvane-bench-corpus/small taskset -c 3 bench/bus-floor.sh
# BUS=broker measures dbus-broker instead of dbus-daemon.
set -eu
. "$(dirname "$0")/session-bus.sh"
top=$(cd "$(dirname "$0")/.." && pwd)
build="${KORVANE_BUILD_DIR:-$top/build}"
tree="${TREE:-}"
runs="${RUNS:-3}"
if [ -n "$tree" ]; then
    files="${1:-$(find "$tree" -type f | wc -l)}"
else
    files="${1:-20000}"
fi
windows="${2:-64 1024}"

if [ -z "${KORVANE_BENCH_BUS:-}" ]; then
    KORVANE_BENCH_BUS=1 exec "$(session_bus_runner)" -- "$0" "$@"
fi

bin="$build/bin/busfloor"
src="$top/bench/bus-floor/busfloor.cpp"
if [ ! -x "$bin" ] || [ "$src" -nt "$bin" ]; then
    mkdir -p "$build/bin"
    # shellcheck disable=SC2046
    # The interface's names come from the build (made from engine/dbus).
    [ -f "$build/engine/contract/tarnelnames.h" ] || "$top/scripts/build.sh"
    c++ -std=c++17 -O2 "$src" -o "$bin" -I"$build/engine/contract" $(pkg-config --cflags --libs dbus-1)
fi

fifo=$(mktemp -u)
mkfifo "$fifo"
"$bin" sink >"$fifo" &
sink=$!
trap 'kill $sink 2>/dev/null; rm -f "$fifo"' EXIT
read -r name <"$fifo"
echo "bus-floor: cores $(nproc), $(session_bus_name)"

# The middle one of some numbers, one a line.
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

if [ -z "$tree" ]; then
    for w in $windows; do
        "$bin" send "$name" "$files" "$w"
    done
    exit 0
fi

# Pairs, one zip run then one floor run, so that a change of the machine's
# load meanwhile falls on both sides of the ratio.
out=$(mktemp -d)
trap 'kill $sink 2>/dev/null; rm -f "$fifo"; rm -rf "$out"' EXIT
parent=$(cd "$(dirname "$tree")" && pwd)
leaf=$(basename "$tree")
for w in $windows; do
    : >"$out/pairs"
    i=0
    while [ $i -lt "$runs" ]; do
        rm -f "$out/z.zip"
        start=$(date +%s.%N)
        (cd "$parent" && zip -r -q -6 "$out/z.zip" "$leaf")
        zip_s=$(awk -v end="$(date +%s.%N)" -v start="$start" 'BEGIN { print end - start }')
        floor_s=$("$bin" send "$name" "$files" "$w" | sed -n 's/.*: \([0-9.]*\) s,.*/\1/p')
        echo "$zip_s $floor_s" | awk '{ print $1, $2, $2 / $1 }' >>"$out/pairs"
        i=$((i + 1))
    done
    printf '%s files, window %s: bus alone %.3f s, zip -r -q -6 %.3f s, bus alone / zip %.2f (medians of %s pairs)\n' \
        "$files" "$w" "$(cut -d' ' -f2 "$out/pairs" | median)" "$(cut -d' ' -f1 "$out/pairs" | median)" \
        "$(cut -d' ' -f3 "$out/pairs" | median)" "$runs"
done
