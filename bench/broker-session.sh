#!/bin/sh
# Runs a command on a session bus of its own served by dbus-broker instead of
# dbus-daemon, as dbus-run-session does: the bus ends with the command. The
# other bus implementation Linux desktops ship (Fedora's and Arch's default),
# to tell the engine's cost from the bus's in the benchmarks:
#   bench/broker-session.sh [--] COMMAND [ARGUMENTS...]
# dbus-broker-launch logs to the journal and refuses to start without it;
# where no journal runs (a container), a sink stands in for it, which needs
# write access to /run/systemd.
set -eu
[ "${1:-}" = "--" ] && shift
[ $# -gt 0 ] || { echo "usage: broker-session.sh [--] COMMAND [ARGUMENTS...]" >&2; exit 2; }
for tool in dbus-broker-launch systemd-socket-activate python3; do
    command -v "$tool" >/dev/null || { echo "broker-session: $tool is missing (apt-get install dbus-broker)" >&2; exit 2; }
done

runtime=$(mktemp -d)
chmod 700 "$runtime"
socket="$runtime/bus"
journal=/run/systemd/journal/socket
sink=
launcher=
cleanup() {
    if [ -n "$launcher" ]; then
        kill -- "-$launcher" 2>/dev/null || true
        wait "$launcher" 2>/dev/null || true
    fi
    if [ -n "$sink" ]; then
        kill "$sink" 2>/dev/null || true
        wait "$sink" 2>/dev/null || true
        rm -f "$journal"
    fi
    rm -rf "$runtime"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ ! -S "$journal" ]; then
    mkdir -p "$(dirname "$journal")"
    python3 -c '
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
while True:
    s.recv(65536)
' "$journal" &
    sink=$!
    while [ ! -S "$journal" ]; do sleep 0.05; done
fi

# The launcher is started on the first connection and inherits the
# listening socket; it needs a runtime folder, and talks to its own bus.
setsid systemd-socket-activate -l "$socket" \
    -E XDG_RUNTIME_DIR="$runtime" -E DBUS_SESSION_BUS_ADDRESS="unix:path=$socket" \
    -E XDG_DATA_HOME="${XDG_DATA_HOME:-$HOME/.local/share}" -E HOME="$HOME" \
    dbus-broker-launch --scope user >"$runtime/log" 2>&1 &
launcher=$!
while [ ! -S "$socket" ]; do sleep 0.05; done
DBUS_SESSION_BUS_ADDRESS="unix:path=$socket"
export DBUS_SESSION_BUS_ADDRESS
if ! dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetId >/dev/null 2>&1; then
    echo "broker-session: dbus-broker did not start:" >&2
    cat "$runtime/log" >&2
    exit 2
fi
status=0
"$@" || status=$?
exit "$status"
