#!/bin/sh
# The data-selection figures: listing a folder of 10,000 files in the file
# list's details view (at most one icon request per extension), and expanding
# a directory-tree node with 5,000 subfolders. Targets: under 0.5 s each.
#
#   bench/selection.sh [RUNS]
#
# The corpora are made in a temporary folder and removed afterwards. With
# farm-bench on PATH, whole-process figures are printed too.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build="${KORVANE_BUILD_DIR:-$top/build}"
runs="${1:-7}"
"$top/scripts/build.sh" >/dev/null
bench="$build/tests/bench_selection"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
export XDG_CONFIG_HOME="$work/config"

# 10,000 files of 20 types and various sizes.
python3 - "$work/files" <<'PY'
import os, sys
root = sys.argv[1]
os.makedirs(root)
exts = [".txt", ".pdf", ".odt", ".ods", ".jpg", ".png", ".mp3", ".zip", ".c", ".h",
        ".cpp", ".html", ".css", ".js", ".json", ".xml", ".csv", ".doc", ".xls", ".ksv"]
for i in range(10000):
    with open(os.path.join(root, "fichier %05d%s" % (i, exts[i % len(exts)])), "wb") as f:
        f.write(b"x" * (i % 4096))
PY

# 5,000 subfolders, one in three with a subfolder of its own (expand buttons).
python3 - "$work/folders/many" <<'PY'
import os, sys
root = sys.argv[1]
for i in range(5000):
    os.makedirs(os.path.join(root, "dossier %04d" % i, *(["sous"] if i % 3 == 0 else [])))
PY

echo "== in-process figures (fresh control, shown and painted)"
"$bench" list "$work/files" "$runs"
"$bench" expand "$work/folders/many" "$runs"

if command -v farm-bench >/dev/null 2>&1; then
    echo "== whole-process figures (start-up included), farm-bench"
    farm-bench -n 5 -- "$bench" list "$work/files" 1
    farm-bench -n 5 -- "$bench" expand "$work/folders/many" 1
fi
