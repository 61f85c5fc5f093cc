#!/bin/sh
# Installs the Debian packages listed in scripts/debian-packages that are missing.
# Quick when everything is there: apt is only called for missing packages.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
missing=""
for p in $(grep -v '^#' "$here/debian-packages"); do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    case "$status" in
        *"install ok installed"*) ;;
        *) missing="$missing $p" ;;
    esac
done
[ -z "$missing" ] && exit 0
echo "Installation des paquets manquants :$missing"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
# The D-Bus daemon and its library must stay at one version: a newer libdbus
# pulled in by a -dev package breaks an older dbus-daemon, so they move together.
# shellcheck disable=SC2086
$sudo apt-get install -y -q --no-install-recommends $missing dbus dbus-daemon dbus-bin libdbus-1-3
