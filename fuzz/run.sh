#!/bin/sh
# Bounded fuzzing campaigns.
#
#   fuzz/run.sh TARGET SECONDS [JOBS]  runs TARGET for SECONDS with JOBS
#                                      processes (default 1), then prints the
#                                      figures and what was found
#   fuzz/run.sh merge TARGET           adds to fuzz/corpus/ the campaign inputs
#                                      that reach code the kept corpus does not
#   fuzz/run.sh list                   the targets
#
# Builds the fuzz targets in build-fuzz/ (clang, libFuzzer, ASan, UBSan) when
# needed. Each target's working corpus (build-fuzz/corpus/TARGET) lives on from
# one campaign to the next; crashes, hangs and memory blow-ups are kept in
# build-fuzz/artifacts/TARGET/ and replayed at the end.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
build="${KORVANE_FUZZ_BUILD_DIR:-$top/build-fuzz}"
targets="setfile_editor setfile_run setfile_expand unzip_list unzip_extract inflate64"

usage() {
    sed -n '3,10p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

family() {
    case "$1" in
    setfile_*) echo setfile ;;
    unzip_*) echo unzip ;;
    inflate64) echo inflate64 ;;
    *) echo "cible inconnue : $1 (fuzz/run.sh list)" >&2; exit 2 ;;
    esac
}

build_target() {
    if [ ! -f "$build/build.ninja" ]; then
        CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja >/dev/null
    fi
    cmake --build "$build" --target "$1" >/dev/null
}

# The inputs' scratch files, cleared even when a process crashed
# (merges and replays included).
KORVANE_FUZZ_TMP=$(mktemp -d "${TMPDIR:-/tmp}/korvane-fuzz-run.XXXXXX")
if [ -d /dev/shm ]; then
    rmdir "$KORVANE_FUZZ_TMP"
    KORVANE_FUZZ_TMP=$(mktemp -d /dev/shm/korvane-fuzz-run.XXXXXX)
fi
export KORVANE_FUZZ_TMP
trap 'rm -rf "$KORVANE_FUZZ_TMP"' EXIT
trap 'exit 130' INT TERM

[ $# -ge 1 ] || usage
case "$1" in
list)
    echo $targets
    exit 0 ;;
merge)
    [ $# -eq 2 ] || usage
    target=$2
    fam=$(family "$target")
    build_target "$target"
    before=$(ls "$here/corpus/$fam" | wc -l)
    "$build/bin/$target" -merge=1 "$here/corpus/$fam" "$build/corpus/$target" \
        >"$build/merge-$target.log" 2>&1
    after=$(ls "$here/corpus/$fam" | wc -l)
    echo "$target : $((after - before)) entrées ajoutées à fuzz/corpus/$fam ($after en tout)"
    exit 0 ;;
esac

[ $# -ge 2 ] && [ $# -le 3 ] || usage
target=$1
seconds=$2
jobs=${3:-1}
fam=$(family "$target")
build_target "$target"

work="$build/corpus/$target"
artifacts="$build/artifacts/$target"
logs="$build/logs"
mkdir -p "$work" "$artifacts" "$logs"
log="$logs/$target-$(date +%Y%m%d-%H%M%S).log"
dict=""
[ -f "$here/$fam.dict" ] && dict="-dict=$here/$fam.dict"


# Memory: the set-file expansion walks folders, and must stay well within a
# small limit whatever the input (KORVANE_FUZZ_RSS_MB changes it).
case "$target" in
setfile_expand) rss=${KORVANE_FUZZ_RSS_MB:-512}; malloc_limit="-malloc_limit_mb=256" ;;
*) rss=${KORVANE_FUZZ_RSS_MB:-2048}; malloc_limit="" ;;
esac

known=$(ls "$artifacts" | wc -l)
start=$(date +%s)
# Fork mode: the campaign goes on after a crash and keeps each one found.
# shellcheck disable=SC2086
"$build/bin/$target" -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb="$rss" $malloc_limit -max_len="${KORVANE_FUZZ_MAX_LEN:-65536}" \
    $dict -artifact_prefix="$artifacts/" "$work" "$here/corpus/$fam" >"$log" 2>&1 || true
elapsed=$(( $(date +%s) - start ))

last=$(grep -E '^#[0-9]+: cov:' "$log" | tail -n 1 || true)
execs=$(echo "$last" | sed -n 's/^#\([0-9]*\):.*/\1/p')
cov=$(echo "$last" | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
ft=$(echo "$last" | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
corp=$(ls "$work" | wc -l)
echo "cible          : $target ($jobs processus, $elapsed s)"
echo "exécutions     : ${execs:-?} ($(( ${execs:-0} / (elapsed > 0 ? elapsed : 1) )) par seconde)"
echo "couverture     : ${cov:-?} arêtes, ${ft:-?} traits ; corpus de travail : $corp entrées"
faults=$(echo "$last" | sed -n 's/.* oom\/timeout\/crash: \([0-9/]*\).*/\1/p')
echo "mémoire, délai, plantage : ${faults:-?} (limite de mémoire $rss Mo par processus)"
echo "journal        : $log"

found=$(( $(ls "$artifacts" | wc -l) - known ))
echo "trouvés        : $found nouveau(x), $(ls "$artifacts" | wc -l) gardé(s) dans $artifacts"
# Each kept input replayed once, grouped by the first line of its report.
reasons="$build/logs/$target-reasons.txt"
: > "$reasons"
for a in "$artifacts"/*; do
    [ -f "$a" ] || continue
    why=$("$build/bin/$target" -timeout=10 -rss_limit_mb="$rss" $malloc_limit "$a" 2>&1 \
        | grep -m 1 -E 'ERROR: AddressSanitizer|runtime error|==fuzz== expectation|ERROR: libFuzzer|SUMMARY' \
        || echo "ne se reproduit plus")
    printf '%s\t%s\n' "$why" "$(basename "$a")" >> "$reasons"
done
sort "$reasons" | awk -F '\t' '
    $1 != last { if (n) printf "  %d x %s (par exemple %s)\n", n, last, first; last = $1; first = $2; n = 0 }
    { n++ }
    END { if (n) printf "  %d x %s (par exemple %s)\n", n, last, first }'
