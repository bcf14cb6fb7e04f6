#!/usr/bin/env bash
# Does what a newcomer does, and reads the results back: ./record.sh without a display, then a host of their own that is
# built against the installed package.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() {
    echo "$0: $1" >&2
    exit 1
}

# check_recording FILE SECONDS: it decodes, is at least that long, moves, and can be heard.
check_recording() {
    local errors seconds pictures peak
    errors=$(ffmpeg -nostdin -v error -i "$1" -map 0:v -map 0:a -fps_mode passthrough -enc_time_base:v -1 -f null - 2>&1)
    seconds=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$1")
    pictures=$(ffmpeg -nostdin -v error -i "$1" -an -vf mpdecimate -fps_mode vfr -f framecrc - | grep -vc '^#')
    peak=$(ffmpeg -nostdin -i "$1" -vn -af volumedetect -f null - 2>&1 | sed -n 's/.*max_volume: \(-\?[0-9]*\).*/\1/p')
    echo "$1: $seconds s, $pictures different pictures, sound peaks at $peak dB"
    [ -z "$errors" ] || fail "$1 does not decode: $errors"
    [ "${seconds%.*}" -ge "$2" ] || fail "$1 is too short"
    [ "$pictures" -ge 5 ] || fail "nothing moves in $1"
    [ "$peak" -gt -30 ] || fail "nothing is heard in $1"
}

env -u DISPLAY "$root/record.sh"
check_recording recording.mov 4

# Moved after the installation, to show that nothing in it knows its prefix.
cmake --install "$root/build/release" --prefix installed >/dev/null
mv installed moved
cmake -S "$root/Examples/Minimal" -B host -G Ninja -DCMAKE_PREFIX_PATH="$work/moved" >/dev/null
cmake --build host
"$root/Tools/private-desktop.sh" host/minimal-host
check_recording minimal.mov 2
moved/lib/ScreenCapture/capture-host devices | grep DeskTop
