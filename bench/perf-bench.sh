#!/bin/sh
# Whole-process figures of a backup and of an extraction against the
# yardsticks, in interleaved pairs (bench/pairs.py: medians of RUNS pairs, the
# ratio taken pair by pair, its target in brackets), on the zip library's two
# benchmark trees (bench/zip-corpus.py: about 200 MB of mixed files, and
# 20,000 small files):
#
#   small files, default workers, level 6 ("Normale")  vs zip -r -q -6        [0.35]
#   small files, default workers, level 9 ("Maximale") vs zip -r -q -9        [0.35]
#   small files, everything on one processor           vs zip -r -q -6 there  [1.2]
#   mixed tree, everything on one processor            vs zip -r -q -6 there  [1.0]
#   mixed tree, default workers                        vs tar | pigz -6 -p N  [1.1]
#   small files, password, default workers             vs 7z a -tzip -mem=AES256 -mmt=N  [0.6]
#   extraction of the small files' archive through an unzip job (tarnelunzip) vs unzip -q  [1.0]
#
# N is the number of processors the benchmark may run on; "default workers"
# is the zip library's own choice (no BRMZ320_WORKERS, no Workers setting).
# "One processor" runs korvane, the engine it starts and a bus daemon of
# their own on CPU (default 1), the yardstick too. Then the session bus's
# part of a small-files backup: messages through the bus daemon per file and
# the daemon's CPU time per run (BEFORE=BUILD_DIR prints the same for another
# build, say main's, beside). WORKERS="1 2 4 8 N" adds, for each tree, the
# backup with that many workers fixed against zip -r -q -6, to set the
# default beside the best fixed count. Last, how long a stop asked inside a
# big file takes the library.
#   RUNS=5 WORKERS="1 2 4 8 15" BEFORE=/tmp/main/build bench/perf-bench.sh [CORPUS]
# BUS=broker runs it all on dbus-broker instead of dbus-daemon.
set -eu
. "$(dirname "$0")/corpus.sh"
. "$(dirname "$0")/session-bus.sh"
top=$(cd "$(dirname "$0")/.." && pwd)
build="${KORVANE_BUILD_DIR:-$top/build}"
bin="$build/bin"
runs="${RUNS:-5}"
workers_list="${WORKERS:-}"
cpu="${CPU:-1}"
before="${BEFORE:-}"
corpus="${1:-${TMPDIR:-/tmp}/korvane-bench-corpus}"
work="${TMPDIR:-/tmp}/korvane-perf-bench"
cores=$(nproc)
pairs="python3 $top/bench/pairs.py -n $runs"

if [ -z "${KORVANE_PERF_BUS:-}" ]; then
    # A bus of its own with no activation file: the client starts the engine
    # from its folder, with the environment given here; no settings store,
    # so the library chooses its workers.
    rm -rf "$work"
    mkdir -p "$work/xdg" "$work/config"
    KORVANE_PERF_BUS=1 XDG_DATA_HOME="$work/xdg" XDG_CONFIG_HOME="$work/config" \
        exec "$(session_bus_runner)" -- "$0" "$@"
fi
unset BRMZ320_WORKERS
for tool in zip unzip 7z pigz tar taskset dbus-daemon dbus-monitor python3; do
    command -v "$tool" >/dev/null || { echo "perf-bench: $tool is missing" >&2; exit 2; }
done
[ -x "$bin/korvane" ] || "$top/scripts/build.sh"
ensure_corpus "$corpus"

# A set file for a tree: compression line "0" (Maximale, 9) or "1" (Normale,
# 6), password "secret" when asked (line 6: "1" and the password scrambled
# with the built-in key of even lengths).
make_set() {
    ms_tree=$1 ms_level=$2 ms_password=$3 ms_set=$4 ms_dest=$5
    mkdir -p "$ms_dest"
    python3 - "$ms_dest" "$corpus/$ms_tree" "$ms_level" "$ms_password" "$ms_set" <<'EOF'
import sys
dest, source, level, password, path = sys.argv[1:6]
line6 = b"0"
if password:
    key = b"r}xo{u}p~z}o" if len(password) % 2 == 0 else b"}opu~r}zx{o}p"
    line6 = b"1" + bytes((c + key[i % len(key)]) % 256 for i, c in enumerate(password.encode("cp1252")))
lines = [b"Set de sauvegarde Korvane", b"2.0.0", dest.encode(), level.encode(), b"1", line6, b"0",
         b"A" + source.encode() + b"/*.*"]
open(path, "wb").write(b"\r\n".join(lines) + b"\r\n")
EOF
}

# The archive a set's last run wrote (keep count 1: one archive).
archive_of() { ls "$work/dest-$1"/*.zip; }

korvane() { echo "exec $bin/korvane --console $work/$1.ksv >/dev/null 2>&1"; }
zip_r() { echo "cd $corpus && exec zip -r -q $1 $work/z.zip $2"; }
one_cpu() { echo "exec taskset -c $cpu $*"; }

echo "perf-bench: medians of $runs interleaved pairs; cores $cores; session bus $(session_bus_name); corpus $corpus"
echo "build $build"
make_set small 1 "" "$work/small.ksv" "$work/dest-small"
make_set small 0 "" "$work/small9.ksv" "$work/dest-small9"
make_set small 1 secret "$work/smallpw.ksv" "$work/dest-smallpw"
make_set mixed 1 "" "$work/mixed.ksv" "$work/dest-mixed"
clean="rm -f $work/z.zip $work/7.zip $work/t.tgz"

$pairs --label "small, default workers, level 6 vs zip -r -q -6" --target 0.35 --setup "$clean" \
    --check-a "unzip -tqq \$(ls $work/dest-small/*.zip)" -- "$(korvane small)" -- "$(zip_r -6 small)"
$pairs --label "small, default workers, level 9 vs zip -r -q -9" --target 0.35 --setup "$clean" \
    -- "$(korvane small9)" -- "$(zip_r -9 small)"
# Everything on one processor: korvane, the engine it starts and a bus of
# their own.
$pairs --label "small, everything on CPU $cpu vs zip -r -q -6 there" --target 1.2 --setup "$clean" \
    -- "$(one_cpu dbus-run-session -- "$bin/korvane" --console "$work/small.ksv") >/dev/null 2>&1" \
    -- "cd $corpus && $(one_cpu zip -r -q -6 "$work/z.zip" small)"
$pairs --label "mixed, everything on CPU $cpu vs zip -r -q -6 there" --target 1.0 --setup "$clean" \
    -- "$(one_cpu dbus-run-session -- "$bin/korvane" --console "$work/mixed.ksv") >/dev/null 2>&1" \
    -- "cd $corpus && $(one_cpu zip -r -q -6 "$work/z.zip" mixed)"
$pairs --label "mixed, default workers vs tar | pigz -6 -p $cores" --target 1.1 --setup "$clean" \
    -- "$(korvane mixed)" -- "cd $corpus && tar cf - mixed | pigz -6 -p $cores > $work/t.tgz"
$pairs --label "small, password, default workers vs 7z AES-256 -mmt=$cores" --target 0.6 --setup "$clean" \
    -- "$(korvane smallpw)" \
    -- "cd $corpus && exec 7z a -tzip -mem=AES256 -mmt=$cores -psecret $work/7.zip small >/dev/null"
small_zip=$(archive_of small)
$pairs --label "extraction of the small files' archive: unzip job vs unzip -q" --target 1.0 \
    --setup "rm -rf $work/out" --check-a "diff -r $work/out$corpus/small $corpus/small" \
    -- "exec $bin/tarnelunzip -q -o $small_zip $work/out >/dev/null" \
    -- "exec unzip -q -o $small_zip -d $work/out"

# The bus's part of one small-files backup, on a daemon of its own: the
# messages it carries (counted by a monitor, in a run of their own) per file,
# and its CPU time during a run (without the monitor), median of RUNS.
bus_figures() {
    bf_bin=$1
    files=$(find "$corpus/small" -type f | wc -l)
    tick=$(getconf CLK_TCK)
    daemon_cpu() { awk -v t="$tick" '{ print ($14 + $15) / t }' "/proc/$1/stat"; }
    start_daemon() {
        rm -f "$work/address"
        dbus-daemon --session --nofork --print-address=3 3>"$work/address" 2>/dev/null &
        daemon=$!
        while [ ! -s "$work/address" ]; do sleep 0.05; done
        address=$(head -1 "$work/address")
    }
    start_daemon
    dbus-monitor --address "$address" --profile >"$work/monitor" 2>/dev/null &
    monitor=$!
    sleep 0.5
    DBUS_SESSION_BUS_ADDRESS=$address "$bf_bin/korvane" --console "$work/small.ksv" >/dev/null 2>&1
    sleep 0.5
    kill "$monitor" "$daemon" 2>/dev/null || true
    wait "$monitor" "$daemon" 2>/dev/null || true
    messages=$(awk '$1 == "mc" || $1 == "mr" || $1 == "err" || $1 == "sig" { n++ } END { print n + 0 }' "$work/monitor")
    : >"$work/cpu"
    i=0
    while [ $i -lt "$runs" ]; do
        start_daemon
        c0=$(daemon_cpu "$daemon")
        DBUS_SESSION_BUS_ADDRESS=$address "$bf_bin/korvane" --console "$work/small.ksv" >/dev/null 2>&1
        sleep 0.8 # the engine's linger: its leaving is the daemon's work too
        c1=$(daemon_cpu "$daemon")
        kill "$daemon" 2>/dev/null || true
        wait "$daemon" 2>/dev/null || true
        echo "$c0 $c1" | awk '{ print $2 - $1 }' >>"$work/cpu"
        i=$((i + 1))
    done
    cpu_s=$(sort -n "$work/cpu" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    printf '%-58s %d messages through the bus daemon, %.2f a file; daemon CPU %.2f s a run (median of %s)\n' \
        "small, default workers: bus ($2)" "$messages" "$(echo "$messages $files" | awk '{ print $1 / $2 }')" \
        "$cpu_s" "$runs"
}
bus_figures "$bin" "this build"
[ -n "$before" ] && bus_figures "$before/bin" "$before"

# The default beside fixed worker counts.
for w in $workers_list; do
    for tree in small mixed; do
        BRMZ320_WORKERS=$w $pairs --label "$tree, $w workers, level 6 vs zip -r -q -6" --setup "$clean" \
            -- "$(korvane "$tree")" -- "$(zip_r -6 "$tree")"
    done
done

# A stop asked at the file after the first big one, while the workers
# deflate what follows ahead: from the answer to the end of the call.
rm -f "$work/s.zip"
took=$(cd "$corpus" && "$bin/brmzipdrive" -9 -r -q -X 3 "$bin/libbrmz320.so" \
    "$work/s.zip" mixed/big mixed/d00 2>&1 >/dev/null | sed -n 's/stopped in //p')
echo "stop while the workers run ahead: $took (target 500 ms at most), default workers"
