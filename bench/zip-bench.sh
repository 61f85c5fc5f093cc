#!/bin/bash
# Times the zip library brmz320 (through its driver, brmzipdrive) against
# Info-ZIP zip -r -q, side by side in one run, on two trees built here:
# a mixed tree of about 200 MB in 2,000 files and 20,000 small files.
# Prints, for levels 6, 9 and 0: median wall times, their ratio, archive sizes
# and their ratio, and the peak resident size of each (from /usr/bin/time -v).
#
#   bench/zip-bench.sh [BUILD_DIR] [RUNS]
#
# BRMZ320_WORKERS sets the library's compression threads (default: all cores);
# the peak resident size is to stay under 64 MiB + 16 MiB a worker.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
runs=${2:-3}
drive="$build/bin/brmzipdrive"
lib="$build/bin/libbrmz320.so"
for tool in "$drive" "$lib" /usr/bin/time; do
    [ -e "$tool" ] || { echo "missing: $tool (build the project first)" >&2; exit 2; }
done
command -v zip >/dev/null || { echo "Info-ZIP zip is needed" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zip-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "building the corpus in $work ..."
python3 "$here/zip-corpus.py" "$work/corpus"
cores=$(nproc)
workers=${BRMZ320_WORKERS:-$cores}
echo "cores: $cores, library workers: $workers (memory bound: $(( 64 + 16 * workers )) MiB)"

# One timed run: prints "seconds peak_kib"; the archive is left at $out.
timed() {
    local out=$1; shift
    rm -f "$out"
    (cd "$work/corpus" && /usr/bin/time -v "$@" >/dev/null 2>"$work/time.txt") || {
        echo "command failed: $*" >&2; cat "$work/time.txt" >&2; exit 1; }
    local wall peak
    wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt" \
           | awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }')
    peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
    echo "$wall $peak"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '\n%-6s %-5s %9s %9s %7s %12s %12s %7s %9s %9s\n' \
    tree level "zip s" "ours s" ratio "zip bytes" "ours bytes" size "zip KiB" "ours KiB"
for tree in mixed small; do
    for level in 6 9 0; do
        zt=(); ot=(); zp=0; op=0
        for ((i = 0; i < runs; i++)); do
            # Alternate the two so that drift of the machine hits both alike.
            read -r t p < <(timed "$work/zip.zip" zip -r -q "-$level" "$work/zip.zip" "$tree")
            zt+=("$t"); [ "$p" -gt "$zp" ] && zp=$p
            read -r t p < <(timed "$work/ours.zip" "$drive" "-$level" -r -q "$lib" "$work/ours.zip" "$tree")
            ot+=("$t"); [ "$p" -gt "$op" ] && op=$p
        done
        unzip -tq "$work/ours.zip" >/dev/null || { echo "our archive does not test clean" >&2; exit 1; }
        zm=$(printf '%s\n' "${zt[@]}" | median)
        om=$(printf '%s\n' "${ot[@]}" | median)
        zs=$(stat -c %s "$work/zip.zip")
        os=$(stat -c %s "$work/ours.zip")
        printf '%-6s %-5s %9.2f %9.2f %7.2f %12d %12d %7.4f %9d %9d\n' "$tree" "$level" "$zm" "$om" \
            "$(awk -v a="$om" -v b="$zm" 'BEGIN { print a / b }')" "$zs" "$os" \
            "$(awk -v a="$os" -v b="$zs" 'BEGIN { print a / b }')" "$zp" "$op"
    done
done
echo
echo "ratio: our time / zip's time (median of $runs); size: our archive / zip's archive;"
echo "KiB: peak resident size of the process."
