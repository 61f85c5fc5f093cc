#!/bin/sh
# How fast the set editor loads and saves big sets: sets of 1,000 to 20,000
# file lines of 10 or 1,000 file types, each loaded five times (median shown).
# The desktop's icon of a type is asked for once per type, so the figures
# grow with the rows, not with the icon look-ups.
#   bench/editor-load.sh
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build="${KORVANE_BUILD_DIR:-$top/build}"
[ -n "${DISPLAY:-}" ] || export QT_QPA_PLATFORM=offscreen
# Only the editor's code is linked by hand: its bundled images are not.
export QT_LOGGING_RULES="qt.svg=false"
export XDG_CONFIG_HOME="${TMPDIR:-/tmp}/korvane-bench-editor/config"

[ -f "$build/lib/libkorvane_editor.a" ] || "$top/scripts/build.sh"
bin="$build/bin/korvane-editorload"
src="$top/bench/editor-load/editorload.cpp"
lib="$build/lib"
if [ ! -x "$bin" ] || [ "$src" -nt "$bin" ] || [ "$lib/libkorvane_editor.a" -nt "$bin" ]; then
    # shellcheck disable=SC2046
    c++ -std=c++17 -O2 -fPIC -DQT_NO_KEYWORDS "$src" -o "$bin" \
        -I"$top/app/editor" -I"$top/app/scheduledialogs" -I"$top/app/restorewindow" -I"$top/app/runwindow" \
        -I"$top/app/restore" -I"$top/app/run" -I"$top/app/schedule" \
        -I"$top/app/dialogs" -I"$top/app/sets" -I"$top/app/selection" -I"$top/app/controls" \
        -I"$top/core" -I"$build/generated" \
        "$lib/libkorvane_editor.a" "$lib/libkorvane_scheduledialogs.a" "$lib/libkorvane_restorewindow.a" \
        "$lib/libkorvane_runwindow.a" "$lib/libkorvane_restore.a" "$lib/libkorvane_run.a" \
        "$lib/libkorvane_schedule.a" "$lib/libkorvane_dialogs.a" "$lib/libkorvane_sets.a" \
        "$lib/libkorvane_selection.a" "$lib/libkorvane_controls.a" "$lib/libtarnelclient.a" \
        "$lib/libtarnelwire.a" -L"$build/bin" -lbrmcore -Wl,-rpath,'$ORIGIN' \
        $(pkg-config --cflags --libs Qt6Widgets Qt6DBus Qt6Svg dbus-1 libsystemd)
fi
"$bin"
