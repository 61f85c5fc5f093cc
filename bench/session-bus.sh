# Sourced by the benchmarks that start a session bus of their own: BUS=broker
# has them run on dbus-broker (bench/broker-session.sh), otherwise on
# dbus-daemon (dbus-run-session).

# The command that runs its arguments on a new session bus.
session_bus_runner() {
    if [ "${BUS:-}" = broker ]; then
        echo "$(cd "$(dirname "$0")" && pwd)/broker-session.sh"
    else
        echo dbus-run-session
    fi
}

# The bus implementation and its version, for the figures' header.
session_bus_name() {
    if [ "${BUS:-}" = broker ]; then
        echo "dbus-broker $(dbus-broker --version 2>/dev/null | sed -n '1s/^dbus-broker //p')"
    else
        echo "dbus-daemon $(dbus-daemon --version | sed -n '1s/.* //p')"
    fi
}
