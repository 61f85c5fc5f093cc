#!/bin/sh
# Restoring from Korvane, against Info-ZIP unzip, and listing a big archive:
#  1. the zip library's mixed benchmark tree (bench/zip-corpus.py, about 200
#     MB of mixed files) saved once by a set ("Normale"), then its newest
#     archive restored whole with `korvane --restore SET --to FOLDER` and
#     extracted with `unzip -q -o ARCHIVE -d FOLDER`, in turn; prints the
#     median wall time of each (whole processes, on one session bus as on a
#     desktop) and the median of the pairwise ratios (target: 1.0 at most),
#     and compares the two copies;
#  2. an archive of 100,000 entries listed through the unzip job as a restore
#     window lists it (the listing in pages, then the folder tree); prints
#     each listing's time (target: under 1 s);
#  3. the same in the restore window itself (offscreen unless there is a
#     display): the window opened on a set of two such archives, then one
#     chosen after the other until its tree is shown; prints each choice's
#     time (target: under 1 s).
#   RUNS=5 bench/restore-bench.sh [CORPUS]
set -eu
. "$(dirname "$0")/corpus.sh"
top=$(cd "$(dirname "$0")/.." && pwd)
build="${KORVANE_BUILD_DIR:-$top/build}"
runs="${RUNS:-5}"
corpus="${1:-${TMPDIR:-/tmp}/korvane-bench-corpus}"
work="${TMPDIR:-/tmp}/korvane-bench-restore"

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -z "${KORVANE_BENCH_BUS:-}" ]; then
    KORVANE_BENCH_BUS=1 exec dbus-run-session -- "$0" "$@"
fi

[ -f "$build/lib/libkorvane_restore.a" ] || "$top/scripts/build.sh"
ensure_corpus "$corpus"
rm -rf "$work"
mkdir -p "$work/dest"


# 1. The whole newest archive of the mixed tree.
set="$work/Banc.ksv"
printf 'Set de sauvegarde Korvane\r\n2.0.0\r\n%s\r\n1\r\n1\r\n0\r\n0\r\nA%s/*.*\r\n' \
    "$work/dest" "$corpus/mixed" > "$set"
"$build/bin/korvane" --console "$set" >/dev/null 2>"$work/err.txt" || {
    echo "korvane --console a échoué :" >&2; cat "$work/err.txt" >&2; exit 1; }
archive="$work/dest/Banc01.zip"
echo "archive: $(unzip -Z -t "$archive")"
a_times=""
b_times=""
ratios=""
i=0
while [ "$i" -lt "$runs" ]; do
    rm -rf "$work/ours" "$work/theirs"
    sync
    t0=$(now)
    "$build/bin/korvane" --restore "$set" --to "$work/ours" >/dev/null 2>"$work/err.txt" || {
        echo "korvane --restore a échoué (code $?) :" >&2; cat "$work/err.txt" >&2; exit 1; }
    t1=$(now)
    unzip -q -o "$archive" -d "$work/theirs"
    t2=$(now)
    a=$(( (t1 - t0) / 1000 ))
    b=$(( (t2 - t1) / 1000 ))
    a_times="$a_times $a"
    b_times="$b_times $b"
    ratios="$ratios $(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f", a / b }')"
    i=$((i + 1))
done
diff -r "$work/ours" "$work/theirs" >/dev/null && same="mêmes fichiers qu'unzip" || same="DIFFÉRENCES avec unzip"
awk -v a="$(median "$a_times")" -v b="$(median "$b_times")" -v r="$(median "$ratios")" -v n="$runs" \
    -v same="$same" 'BEGIN {
    printf "restauration : korvane --restore %.2f s, unzip -q %.2f s (médianes de %d), %s\n", a / 1e6, b / 1e6, n, same
    printf "restauration : rapport %.2f (objectif : 1.0 au plus)\n", r
}'
rm -rf "$work/ours" "$work/theirs"

# 2. The listing of 100,000 entries.
big="$work/Liste01.zip"
python3 - "$big" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_STORED) as z:
    for i in range(100000):
        z.writestr("home/marie/Documents/d%03d/fichier %06d.txt" % (i // 1000, i), b"x")
PY
bin="$build/bin/korvane-restorelisting"
src="$top/bench/restore-listing/restorelisting.cpp"
if [ ! -x "$bin" ] || [ "$src" -nt "$bin" ] || [ "$build/lib/libkorvane_restore.a" -nt "$bin" ]; then
    # shellcheck disable=SC2046
    c++ -std=c++17 -O2 -fPIC -DQT_NO_KEYWORDS "$src" -o "$bin" \
        -I"$top/app/restore" -I"$top/app/run" -I"$top/app/schedule" -I"$top/app/sets" -I"$top/core" \
        -I"$top/engine/client" \
        -I"$top/engine/contract" -I"$build/engine/contract" \
        "$build/lib/libkorvane_restore.a" "$build/lib/libkorvane_run.a" "$build/lib/libkorvane_schedule.a" \
        "$build/lib/libkorvane_sets.a" \
        "$build/lib/libtarnelclient.a" "$build/lib/libtarnelwire.a" -L"$build/bin" -lbrmcore -Wl,-rpath,'$ORIGIN' \
        $(pkg-config --cflags --libs Qt6Core Qt6DBus dbus-1)
fi
echo "liste de 100 000 fichiers (objectif : moins de 1 s) :"
"$bin" "$big" "$runs"

# 3. The same archive in the restore window.
cp "$big" "$work/Liste02.zip"
touch -d '1 hour ago' "$big"
printf 'Set de sauvegarde Korvane\r\n2.0.0\r\n%s\r\n1\r\n3\r\n0\r\n0\r\nA/home/marie/*.*\r\n' \
    "$work" > "$work/Liste.ksv"
bin="$build/bin/korvane-restorewindowlisting"
src="$top/bench/restore-window/restorewindowlisting.cpp"
lib="$build/lib"
if [ ! -x "$bin" ] || [ "$src" -nt "$bin" ] || [ "$lib/libkorvane_restorewindow.a" -nt "$bin" ]; then
    # shellcheck disable=SC2046
    c++ -std=c++17 -O2 -fPIC -DQT_NO_KEYWORDS "$src" -o "$bin" \
        -I"$top/app/restorewindow" -I"$top/app/restore" -I"$top/app/runwindow" -I"$top/app/run" \
        -I"$top/app/schedule" -I"$top/app/dialogs" -I"$top/app/selection" -I"$top/app/controls" \
        -I"$top/app/sets" -I"$top/core" -I"$top/engine/client" -I"$top/engine/contract" \
        -I"$build/engine/contract" -I"$build/generated" \
        "$lib/libkorvane_restorewindow.a" "$lib/libkorvane_restore.a" "$lib/libkorvane_runwindow.a" \
        "$lib/libkorvane_run.a" "$lib/libkorvane_schedule.a" "$lib/libkorvane_dialogs.a" \
        "$lib/libkorvane_selection.a" "$lib/libkorvane_controls.a" "$lib/libkorvane_sets.a" \
        "$lib/libtarnelclient.a" "$lib/libtarnelwire.a" -L"$build/bin" -lbrmcore -Wl,-rpath,'$ORIGIN' \
        $(pkg-config --cflags --libs Qt6Widgets Qt6DBus Qt6Svg dbus-1 libsystemd)
fi
echo "fenêtre de restauration, liste de 100 000 fichiers (objectif : moins de 1 s) :"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
fi
# The offscreen platform's notes about window hints say nothing of the figures.
"$bin" "$work/Liste.ksv" "$runs" 2>&1 | grep -v -e propagateSizeHints -e XDG_RUNTIME_DIR
