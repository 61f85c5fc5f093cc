#!/bin/sh
# What counting a run's files and bytes before its job costs: runs a backup
# set with `korvane --console` on the zip library's two benchmark trees (about
# 200 MB of mixed files, and 20,000 small files) and prints, as medians, the
# whole run's wall time, the time the count took inside it (the run's own
# debug line, category korvane.run) and its share. With BASE=KORVANE, a
# korvane built without the count (an earlier commit) runs in turn with it,
# and the median of the pairwise ratios of whole runs is printed as well.
# Target: 5 % at most.
#   RUNS=7 [BASE=/tmp/old/build/bin/korvane] bench/count-cost.sh [CORPUS]
set -eu
. "$(dirname "$0")/corpus.sh"
top=$(cd "$(dirname "$0")/.." && pwd)
build="${KORVANE_BUILD_DIR:-$top/build}"
runs="${RUNS:-7}"
base="${BASE:-}"
corpus="${1:-${TMPDIR:-/tmp}/korvane-bench-corpus}"
work="${TMPDIR:-/tmp}/korvane-bench-count"

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -z "${KORVANE_BENCH_BUS:-}" ]; then
    KORVANE_BENCH_BUS=1 exec dbus-run-session -- "$0" "$@"
fi

[ -x "$build/bin/korvane" ] || "$top/scripts/build.sh"
ensure_corpus "$corpus"
rm -rf "$work"
mkdir -p "$work/state"
export XDG_STATE_HOME="$work/state"

run() { # program set log -> microseconds
    t0=$(now)
    QT_LOGGING_RULES=korvane.run.debug=true "$1" --console "$2" >/dev/null 2>"$3" || {
        echo "korvane a échoué (code $?) :" >&2; cat "$3" >&2; exit 1; }
    t1=$(now)
    echo $(( (t1 - t0) / 1000 ))
}

for tree in mixed small; do
    dest="$work/dest-$tree"
    mkdir -p "$dest"
    set="$work/Banc-$tree.ksv"
    printf 'Set de sauvegarde Korvane\r\n2.0.0\r\n%s\r\n1\r\n1\r\n0\r\n0\r\nA%s/*.*\r\n' \
        "$dest" "$corpus/$tree" > "$set"
    whole=""
    counting=""
    basetimes=""
    ratios=""
    i=0
    while [ "$i" -lt "$runs" ]; do
        a=$(run "$build/bin/korvane" "$set" "$work/err-$tree.txt")
        c=$(sed -n 's/.*counted [0-9]* files, [0-9]* bytes in \([0-9.]*\) ms.*/\1/p' "$work/err-$tree.txt")
        [ -n "$c" ] || { echo "pas de ligne de comptage :" >&2; cat "$work/err-$tree.txt" >&2; exit 1; }
        whole="$whole $a"
        counting="$counting $c"
        if [ -n "$base" ]; then
            b=$(run "$base" "$set" "$work/err-base-$tree.txt")
            basetimes="$basetimes $b"
            ratios="$ratios $(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f", a / b }')"
        fi
        i=$((i + 1))
    done
    files=$(sed -n 's/.*counted \([0-9]*\) files.*/\1/p' "$work/err-$tree.txt")
    awk -v w="$(median "$whole")" -v c="$(median "$counting")" -v n="$runs" -v t="$tree" -v f="$files" 'BEGIN {
        printf "%s : %d fichiers comptés ; exécution %.3f s, comptage %.1f ms, soit %.2f %% (médianes de %d)\n",
            t, f, w / 1e6, c, 100 * c * 1000 / w, n
    }'
    if [ -n "$base" ]; then
        awk -v b="$(median "$basetimes")" -v r="$(median "$ratios")" -v t="$tree" 'BEGIN {
            printf "%s : sans comptage %.3f s ; rapport avec/sans %.3f (médiane des paires)\n", t, b / 1e6, r
        }'
    fi
done
