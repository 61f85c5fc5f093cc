#!/bin/sh
# Installs what is missing, builds, and runs Korvane's main job on the bundled
# example set: a backup of examples/exemple into a folder under the temporary
# folder (or KORVANE_EXAMPLE_DEST).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build="${KORVANE_BUILD_DIR:-$top/build}"
"$top/scripts/build.sh"

dest="${KORVANE_EXAMPLE_DEST:-${TMPDIR:-/tmp}/korvane-exemple-$(id -un)}"
mkdir -p "$dest"
set="$build/exemple/Exemple.ksv"
mkdir -p "$(dirname "$set")"

# The set file with this checkout's paths: Windows-1252 when the paths allow
# it, otherwise UTF-8 behind a byte-order mark.
literal() { printf '%s' "$1" | sed 's/[\\|&]/\\&/g'; }
sed -e "s|@EXAMPLES@|$(literal "$top/examples")|g" \
    -e "s|@DESTINATION@|$(literal "$dest")|g" \
    "$top/examples/Exemple.ksv.in" > "$set.utf8"
if iconv -f UTF-8 -t WINDOWS-1252 "$set.utf8" > "$set.tmp" 2>/dev/null; then
    mv "$set.tmp" "$set"
else
    { printf '\357\273\277'; cat "$set.utf8"; } > "$set"
fi
rm -f "$set.utf8" "$set.tmp"

echo "Set d'exemple : $set"
echo "Destination : $dest"
status=0
"$build/bin/korvane" --console "$set" || status=$?
if [ "$status" -eq 0 ]; then
    # The new archive has the highest generation number.
    archive=$(ls "$dest"/Exemple[0-9][0-9].zip | tail -n 1)
    echo "Archive écrite : $archive"
    echo "Archives de l'exemple dans $dest :"
    ls -l "$dest"
else
    echo "L'exécution du set d'exemple a échoué (code $status, voir korvane --help)." >&2
fi
exit "$status"
