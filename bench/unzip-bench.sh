#!/bin/sh
# The unzip benchmark: extraction of the mixed ~200 MB corpus by the unzip
# library (alone, then through a Tarnel job) against Info-ZIP unzip -q, of
# the 20,000 small files encrypted with AES-256 against 7z x on one thread,
# and the listing of a 20,000-entry archive with Directory.
#   bench/unzip-bench.sh [BUILD_DIR] [WORK_DIR]
# Needs farm-bench, zip, unzip, 7z, python3 and dbus-run-session. Prints figures.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
work=${2:-${TMPDIR:-/tmp}/unzip-bench}
mkdir -p "$work"
work=$(cd "$work" && pwd)

# The corpus of the zip benchmark, zipped once by Info-ZIP zip.
if [ ! -f "$work/mixed.zip" ] || [ ! -f "$work/small.zip" ] || [ ! -f "$work/small-aes.zip" ]; then
    rm -rf "$work/corpus" "$work/small-aes.zip"
    python3 "$top/bench/zip-corpus.py" "$work/corpus"
    (cd "$work/corpus" && zip -q -r "$work/mixed.zip" mixed && zip -q -r "$work/small.zip" small \
        && 7z a -tzip -mem=AES256 -mmt=1 -psecret "$work/small-aes.zip" small > /dev/null)
    rm -rf "$work/corpus"
fi
echo "mixed.zip: $(unzip -Z -t "$work/mixed.zip")"
echo "small.zip: $(unzip -Z -t "$work/small.zip")"

unzip_q="sh -c 'rm -rf $work/theirs && exec unzip -q -o $work/mixed.zip -d $work/theirs'"

echo
echo "== extraction by the library (brmunzipdrive) vs unzip -q"
farm-bench -n 5 --timeout 300 --vs "$unzip_q" -- \
    sh -c "rm -rf $work/ours && exec $build/bin/brmunzipdrive -q -o $work/mixed.zip $work/ours"
diff -r "$work/ours" "$work/theirs" > /dev/null && echo "same files as unzip"

echo
echo "== extraction of small-aes.zip (AES-256) by the library vs 7z x, one thread each"
farm-bench -n 3 --timeout 300 --vs "sh -c 'rm -rf $work/theirs-aes && exec 7z x -mmt=1 -psecret -o$work/theirs-aes $work/small-aes.zip > /dev/null'" -- \
    sh -c "rm -rf $work/ours-aes && exec $build/bin/brmunzipdrive -qq -o -P secret $work/small-aes.zip $work/ours-aes"
diff -r "$work/ours-aes" "$work/theirs-aes" > /dev/null && echo "same files as 7z"

echo
echo "== extraction through a Tarnel job (client, bus and server started each run) vs unzip -q"
farm-bench -n 5 --timeout 300 --vs "$unzip_q" -- \
    sh -c "rm -rf $work/job && exec dbus-run-session -- $build/bin/tarnelunzip -q -o $work/mixed.zip $work/job"
diff -r "$work/job" "$work/theirs" > /dev/null && echo "same files as unzip"

echo
echo "== Directory of small.zip (the call's own time, in ms), five runs"
for run in 1 2 3 4 5; do
    dbus-run-session -- "$build/bin/tarnelunzip" -q -l "$work/small.zip" 2>/dev/null
done
echo
echo "== listing by the library alone vs unzip -l"
farm-bench -n 5 --vs "unzip -l $work/small.zip" -- "$build/bin/brmunzipdrive" -l "$work/small.zip"
