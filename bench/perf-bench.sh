#!/bin/sh
# Whole-process figures of a backup against the yardsticks, timed by
# farm-bench (median of runs, the ratio taken pair by pair), on the zip
# library's two benchmark trees (bench/zip-corpus.py: about 200 MB of mixed
# files, and 20,000 small files):
#
#   korvane --console, N workers     against  zip -r -q -6
#   korvane --console with password  against  7z a -tzip -mem=AES256 -mmt=N
#   tarnelzip (the engine's D-Bus path, every event answered)  against  zip -r -q
#
# The worker count is fixed through BRMZ320_WORKERS (WORKERS, default "4 1";
# "cores" runs with the library's default, every processor the process may
# run on); each line gives the cores used and the workers. The engine is
# started by the client from the build folder, so it gets the same
# environment. At the end: how long a stop asked inside a big file takes the
# library (brmzipdrive -X), and the peak resident size of each run.
#   RUNS=3 WORKERS="4 1 cores" bench/perf-bench.sh [CORPUS]
# On one processor:
#   RUNS=3 WORKERS=1 taskset -c 3 bench/perf-bench.sh [CORPUS]
# BUS=broker runs it all on dbus-broker instead of dbus-daemon.
set -eu
. "$(dirname "$0")/session-bus.sh"
top=$(cd "$(dirname "$0")/.." && pwd)
build="${KORVANE_BUILD_DIR:-$top/build}"
bin="$build/bin"
runs="${RUNS:-3}"
workers_list="${WORKERS:-4 1}"
corpus="${1:-${TMPDIR:-/tmp}/korvane-bench-corpus}"
work="${TMPDIR:-/tmp}/korvane-perf-bench"
cores=$(nproc)

if [ -z "${KORVANE_PERF_BUS:-}" ]; then
    # A bus of its own with no activation file: the client starts the engine
    # from its folder, with the environment given here.
    rm -rf "$work"
    mkdir -p "$work/xdg"
    KORVANE_PERF_BUS=1 XDG_DATA_HOME="$work/xdg" exec "$(session_bus_runner)" -- "$0" "$@"
fi
for tool in farm-bench zip 7z; do
    command -v "$tool" >/dev/null || { echo "perf-bench: $tool is missing" >&2; exit 2; }
done
[ -x "$bin/korvane" ] || "$top/scripts/build.sh"
if [ ! -f "$corpus/.complete" ]; then
    rm -rf "$corpus"
    python3 "$top/bench/zip-corpus.py" "$corpus"
    touch "$corpus/.complete"
fi

# A set file for tree; password "secret" when asked (line 6: "1" and the
# password scrambled with the built-in key of even lengths).
make_set() {
    ms_tree=$1 ms_password=$2 ms_set=$3 ms_dest=$4
    mkdir -p "$ms_dest"
    python3 - "$ms_dest" "$corpus/$ms_tree" "$ms_password" "$ms_set" <<'EOF'
import sys
dest, source, password, path = sys.argv[1:5]
line6 = b"0"
if password:
    key = b"r}xo{u}p~z}o" if len(password) % 2 == 0 else b"}opu~r}zx{o}p"
    line6 = b"1" + bytes((c + key[i % len(key)]) % 256 for i, c in enumerate(password.encode("cp1252")))
lines = [b"Set de sauvegarde Korvane", b"2.0.0", dest.encode(), b"1", b"1", line6, b"0",
         b"A" + source.encode() + b"/*.*"]
open(path, "wb").write(b"\r\n".join(lines) + b"\r\n")
EOF
}

# farm-bench's median of a figure line ("A/B wall", "A peak MiB", ...).
figure() { sed -n "s/^$1 *[0-9.]* *\([0-9.]*\).*/\1/p" "$2" | head -1; }

# One pairing: label, target, workers, A command, B command.
pairs=0
pair() {
    label=$1 target=$2 pw=$3 a=$4 b=$5
    pairs=$((pairs + 1))
    out="$work/fb-$pairs.txt"
    if [ "$pw" = cores ]; then
        env -u BRMZ320_WORKERS farm-bench -n "$runs" --timeout 900 --vs "$b" -- sh -c "$a" >"$out" 2>&1 || true
        pw="$cores (default)"
    else
        BRMZ320_WORKERS=$pw farm-bench -n "$runs" --timeout 900 --vs "$b" -- sh -c "$a" >"$out" 2>&1 || true
    fi
    ratio=$(figure "A\/B wall" "$out")
    if [ -z "$ratio" ]; then
        echo "$label: failed"; cat "$out" >&2; return
    fi
    printf '%-44s cores %-3s workers %-12s A %6.2f s  B %6.2f s  ratio %5.2f (target %s)  peak %s MiB  %s\n' \
        "$label" "$cores" "$pw" "$(figure "A wall s" "$out")" "$(figure "B wall s" "$out")" "$ratio" "$target" \
        "$(figure "A peak MiB" "$out")" "$(sed -n 's/^A \(exit .*\); its output.*/\1/p' "$out")"
}

echo "perf-bench: $runs runs a figure, medians; cores $cores; session bus $(session_bus_name); corpus $corpus"
for tree in mixed small; do
    set="$work/Banc-$tree.ksv"
    pwset="$work/Banc-$tree-pw.ksv"
    make_set "$tree" "" "$set" "$work/dest-$tree"
    make_set "$tree" secret "$pwset" "$work/dest-$tree-pw"
    zipcmd="sh -c 'cd $corpus && rm -f $work/z.zip && exec zip -r -q -6 $work/z.zip $tree'"
    korvane="exec $bin/korvane --console $set >/dev/null 2>&1"
    for w in $workers_list; do
        case "$tree/$w" in
            mixed/1|small/1) target=1.0 ;;
            mixed/*) target=0.35 ;;
            small/*) target=0.5 ;;
        esac
        [ "$w" = cores ] && { [ "$tree" = mixed ] && target=1.1 || target=1.6; }
        pair "$tree: korvane --console vs zip -r -q -6" "$target" "$w" "$korvane" "$zipcmd"
        if [ "$w" != cores ]; then
            pair "$tree: korvane --console, password, vs 7z AES" 1.0 "$w" \
                "exec $bin/korvane --console $pwset >/dev/null 2>&1" \
                "sh -c 'cd $corpus && rm -f $work/7.zip && exec 7z a -tzip -mem=AES256 -mmt=$w -psecret $work/7.zip $tree >/dev/null'"
        fi
        [ "$tree" = mixed ] && target=1.05 || target=1.5
        pair "$tree: tarnelzip (D-Bus path) vs zip -r -q" "$target" "$w" \
            "rm -f $work/t.zip && exec $bin/tarnelzip -q -r -b $corpus/$tree $work/t.zip '*' >/dev/null 2>&1" \
            "sh -c 'cd $corpus && rm -f $work/z.zip && exec zip -r -q $work/z.zip $tree'"
    done
done

# A stop asked at the file after the first big one, while the workers
# deflate what follows ahead: from the answer to the end of the call.
for w in $workers_list; do
    [ "$w" = cores ] && continue
    rm -f "$work/s.zip"
    took=$(cd "$corpus" && BRMZ320_WORKERS=$w "$bin/brmzipdrive" -9 -r -q -X 3 "$bin/libbrmz320.so" \
        "$work/s.zip" mixed/big mixed/d00 2>&1 >/dev/null | sed -n 's/stopped in //p')
    echo "stop while the workers run ahead: $took (target 500 ms at most), cores $cores, workers $w"
done
echo "memory bound: 64 MiB + 16 MiB a worker (peak above is korvane's process; the"
echo "engine's, library included, is measured by bench/zip-bench.sh through brmzipdrive)"
