#!/bin/sh
# The folder walk against find: lists a tree of about 100,000 folders with
# mFichiers::ListFolders and with `find START -type d`, several times each in
# turn, and prints the median wall time of each (whole processes) and their
# ratio. The target is a ratio of at most 2.
#   RUNS=9 bench/listfolders.sh [TREE]
set -eu
. "$(dirname "$0")/corpus.sh"
top=$(cd "$(dirname "$0")/.." && pwd)
build="${KORVANE_BUILD_DIR:-$top/build}"
runs="${RUNS:-9}"
tree="${1:-${TMPDIR:-/tmp}/korvane-bench-listfolders}"
bin="$build/bench/listfolders"

mkdir -p "$build/bench"
src="$top/bench/listfolders/listfolders.cpp"
if [ ! -x "$bin" ] || [ "$src" -nt "$bin" ] || [ "$top/core/mfichiers.cpp" -nt "$bin" ] || [ "$top/core/mfichiers.h" -nt "$bin" ]; then
    # shellcheck disable=SC2046
    c++ -std=c++17 -O2 -fPIC -I"$top/core" "$src" "$top/core/mfichiers.cpp" "$top/core/wildcard.cpp" \
        "$build/lib/libbrmcoreplain.a" $(pkg-config --cflags --libs Qt6Core) -o "$bin"
fi

# 10 folders of 100 folders of 99 folders (100,011 with the start), a file in
# each folder of the middle level.
if [ ! -f "$tree/.complete" ]; then
    rm -rf "$tree"
    python3 - "$tree" <<'PY'
import os, sys
root = sys.argv[1]
for a in range(10):
    for b in range(100):
        mid = os.path.join(root, "dossier%02d" % a, "sous-dossier %03d" % b)
        for c in range(99):
            os.makedirs(os.path.join(mid, "feuille%02d" % c))
        open(os.path.join(mid, "fichier.txt"), "w").close()
open(os.path.join(root, ".complete"), "w").close()
PY
fi

ours=$("$bin" "$tree")
theirs=$(find "$tree" -type d | wc -l)
echo "Arbre : $tree"
echo "Dossiers : ListFolders $ours, find $theirs"
[ "$ours" = "$theirs" ] || { echo "Les deux listes diffèrent." >&2; exit 1; }

a_times=""
b_times=""
i=0
while [ "$i" -lt "$runs" ]; do
    t0=$(now); "$bin" "$tree" >/dev/null; t1=$(now)
    find "$tree" -type d >/dev/null; t2=$(now)
    a_times="$a_times $(( (t1 - t0) / 1000 ))"
    b_times="$b_times $(( (t2 - t1) / 1000 ))"
    i=$((i + 1))
done
a=$(median "$a_times")
b=$(median "$b_times")
awk -v a="$a" -v b="$b" -v n="$runs" 'BEGIN {
    printf "ListFolders : %.1f ms (médiane de %d)\n", a / 1000, n
    printf "find -type d : %.1f ms (médiane de %d)\n", b / 1000, n
    printf "Rapport : %.2f (objectif : 2 au plus)\n", a / b
}'
