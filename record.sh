#!/usr/bin/env bash
# Installs what is missing, builds, and records five seconds of the desktop.
#
#   ./record.sh [FILE] [options of 'capture-host record']
#
# FILE is recording.mov unless given. Without a DISPLAY, a private desktop is started and recorded.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)

file=recording.mov
if [[ $# -gt 0 && $1 != -* ]]; then
    file=$1
    shift
fi

"$root/Tools/install-packages.sh"
echo "Building into $root/build/release/app"
if ! log=$(cd "$root" && cmake --preset release 2>&1 && cmake --build --preset release --target app 2>&1); then
    echo "$log" >&2
    exit 1
fi

record=("$root/build/release/app/capture-host" record "$file" --seconds 5 "$@")
if [ -n "${DISPLAY:-}" ]; then
    exec "${record[@]}"
fi
echo "There is no DISPLAY, so this records a private X server and sound server that play a test picture and a tone."
exec "$root/Tools/private-desktop.sh" "${record[@]}"
