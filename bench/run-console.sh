#!/bin/sh
# The whole program against Info-ZIP zip: runs a backup set with
# `korvane --console` and archives the same tree with `zip -r -q` at the same
# level (6, "Normale"), in turn, on the zip library's two benchmark trees
# (about 200 MB of mixed files, and 20,000 small files). Prints the median wall
# time of each (whole processes, Tarnel's start included) and the median of
# the pairwise ratios. Targets: 1.1 at most on the mixed tree, 1.6 on the
# small files.
#   RUNS=5 bench/run-console.sh [CORPUS]
set -eu
. "$(dirname "$0")/corpus.sh"
top=$(cd "$(dirname "$0")/.." && pwd)
build="${KORVANE_BUILD_DIR:-$top/build}"
runs="${RUNS:-5}"
corpus="${1:-${TMPDIR:-/tmp}/korvane-bench-corpus}"
work="${TMPDIR:-/tmp}/korvane-bench-run"

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -z "${KORVANE_BENCH_BUS:-}" ]; then
    # One bus for every run, as on a desktop.
    KORVANE_BENCH_BUS=1 exec dbus-run-session -- "$0" "$@"
fi

[ -x "$build/bin/korvane" ] || "$top/scripts/build.sh"
ensure_corpus "$corpus"
rm -rf "$work"
mkdir -p "$work"


for tree in mixed small; do
    dest="$work/dest-$tree"
    mkdir -p "$dest"
    set="$work/Banc-$tree.ksv"
    # Keep count 1: each run replaces the archive of the one before.
    printf 'Set de sauvegarde Korvane\r\n2.0.0\r\n%s\r\n1\r\n1\r\n0\r\n0\r\nA%s/*.*\r\n' \
        "$dest" "$corpus/$tree" > "$set"
    zipfile="$work/zip-$tree.zip"

    a_times=""
    b_times=""
    ratios=""
    i=0
    while [ "$i" -lt "$runs" ]; do
        t0=$(now)
        "$build/bin/korvane" --console "$set" >/dev/null 2>"$work/err-$tree.txt" || {
            echo "korvane a échoué (code $?) :" >&2; cat "$work/err-$tree.txt" >&2; exit 1; }
        t1=$(now)
        rm -f "$zipfile"
        zip -r -q -6 "$zipfile" "$corpus/$tree"
        t2=$(now)
        a=$(( (t1 - t0) / 1000 ))
        b=$(( (t2 - t1) / 1000 ))
        a_times="$a_times $a"
        b_times="$b_times $b"
        ratios="$ratios $(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f", a / b }')"
        i=$((i + 1))
    done
    archive=$(ls "$dest"/*.zip)
    entries_ours=$(unzip -Z1 "$archive" | grep -vc '/$' || true)
    entries_zip=$(unzip -Z1 "$zipfile" | grep -vc '/$' || true)
    target=1.1
    [ "$tree" = small ] && target=1.6
    awk -v a="$(median "$a_times")" -v b="$(median "$b_times")" -v r="$(median "$ratios")" \
        -v n="$runs" -v t="$tree" -v target="$target" -v eo="$entries_ours" -v ez="$entries_zip" \
        -v so="$(stat -c %s "$archive")" -v sz="$(stat -c %s "$zipfile")" 'BEGIN {
        printf "%s : korvane --console %.2f s, zip -r -q -6 %.2f s (médianes de %d)\n", t, a / 1e6, b / 1e6, n
        printf "%s : rapport %.2f (objectif : %s au plus)\n", t, r, target
        printf "%s : fichiers %d et %d, archives %d et %d octets\n", t, eo, ez, so, sz
    }'
done
