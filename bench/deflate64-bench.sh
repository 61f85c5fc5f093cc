#!/bin/sh
# The Deflate64 benchmark: the mixed ~200 MB corpus of the zip benchmark,
# zipped once by 7z with -mm=Deflate64, extracted by the unzip library
# (brmunzipdrive) against 7z x and Info-ZIP unzip; then a 150 MB text file
# alone, tested (decompression and CRC, nothing written) against 7z t and
# unzip -t. Interleaved pairs, whole processes, wall time; prints the medians
# and the median of the ratios, and checks that the files are the same.
#   bench/deflate64-bench.sh [BUILD_DIR] [WORK_DIR] [PAIRS]
# Needs 7z, unzip and python3.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
work=${2:-${TMPDIR:-/tmp}/deflate64-bench}
pairs=${3:-5}
mkdir -p "$work"
work=$(cd "$work" && pwd)

if [ ! -f "$work/mixed64.zip" ]; then
    rm -rf "$work/corpus"
    python3 "$top/bench/zip-corpus.py" "$work/corpus"
    (cd "$work/corpus" && 7z a -tzip -mm=Deflate64 -bd "$work/mixed64.zip" mixed > /dev/null)
    rm -rf "$work/corpus"
fi
if [ ! -f "$work/text64.zip" ]; then
    python3 - "$work/text.txt" <<'PY'
import random, sys
r = random.Random(64)
words = "the of and to in is for on that with as by at from this be are or an it was backup archive".split()
with open(sys.argv[1], "w") as f:
    size = 0
    while size < 150_000_000:
        line = " ".join(r.choices(words, k=r.randint(4, 14))) + " %d\n" % r.randrange(100000)
        f.write(line)
        size += len(line)
PY
    (cd "$work" && 7z a -tzip -mm=Deflate64 -bd text64.zip text.txt > /dev/null && rm text.txt)
fi
echo "mixed64.zip: $(unzip -Z -t "$work/mixed64.zip")"
echo "             $(unzip -v "$work/mixed64.zip" | grep -c ' Def64') entries compressed with Deflate64"
echo "text64.zip:  $(unzip -Z -t "$work/text64.zip")"

# pairs LABEL_A COMMAND_A LABEL_B COMMAND_B: runs them in turn, A B A B ...,
# after one warm-up each, and prints the medians and the median ratio A/B.
pairs() {
    python3 - "$pairs" "$@" <<'PY'
import statistics, subprocess, sys, time
n = int(sys.argv[1])
label_a, command_a, label_b, command_b = sys.argv[2:6]
def run(command):
    start = time.perf_counter()
    subprocess.run(command, shell=True, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start
run(command_a)
run(command_b)
a, b = [], []
for _ in range(n):
    a.append(run(command_a))
    b.append(run(command_b))
ratios = [x / y for x, y in zip(a, b)]
print("  %-34s median %7.3f s (min %.3f, max %.3f)" % (label_a, statistics.median(a), min(a), max(a)))
print("  %-34s median %7.3f s (min %.3f, max %.3f)" % (label_b, statistics.median(b), min(b), max(b)))
print("  ratio, median of %d pairs: %.2f (min %.2f, max %.2f)" % (n, statistics.median(ratios), min(ratios), max(ratios)))
PY
}

ours="rm -rf $work/ours && $build/bin/brmunzipdrive -qq -o $work/mixed64.zip $work/ours"
echo
echo "== extraction of mixed64.zip: the library vs 7z x"
pairs "brmunzipdrive -qq -o" "$ours" \
      "7z x" "rm -rf $work/7z && 7z x -bd -y -o$work/7z $work/mixed64.zip"
diff -r "$work/ours" "$work/7z" > /dev/null && echo "  same files as 7z"
echo
echo "== extraction of mixed64.zip: the library vs unzip -qq"
pairs "brmunzipdrive -qq -o" "$ours" \
      "unzip -qq -o" "rm -rf $work/unzip && unzip -qq -o $work/mixed64.zip -d $work/unzip"
diff -r "$work/ours" "$work/unzip" > /dev/null && echo "  same files as unzip"
rm -rf "$work/ours" "$work/7z" "$work/unzip"

echo
echo "== test of text64.zip (150 MB of text, one entry), nothing written"
pairs "brmunzipdrive -t" "$build/bin/brmunzipdrive -qq -t $work/text64.zip" \
      "7z t" "7z t -bd $work/text64.zip"
pairs "brmunzipdrive -t" "$build/bin/brmunzipdrive -qq -t $work/text64.zip" \
      "unzip -tqq" "unzip -tqq $work/text64.zip"
