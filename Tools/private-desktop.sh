#!/usr/bin/env bash
# Runs a command on a private X server and sound server, with something that moves and something to hear, and stops
# them again.
#
#   Tools/private-desktop.sh COMMAND [ARGUMENT...]
set -euo pipefail

dir=$(mktemp -d)
started=()
stop_all() {
    for ((i = ${#started[@]} - 1; i >= 0; i--)); do
        kill "${started[i]}" 2>/dev/null || true
        wait "${started[i]}" 2>/dev/null || true
    done
    rm -rf "$dir"
}
trap stop_all EXIT

# Each in a session of its own, so that Ctrl-C reaches only the command, which may still want to finish its file.
start() {
    HOME=$dir XDG_RUNTIME_DIR=$dir setsid "$@" </dev/null >>"$dir/log" 2>&1 &
    started+=($!)
}

wait_for() {
    local what=$1
    shift
    for _ in $(seq 300); do
        "$@" >/dev/null 2>&1 && return
        sleep 0.1
    done
    cat "$dir/log" >&2
    echo "$what did not start; its messages are above" >&2
    exit 1
}

is_playing() {
    [ -n "$(pactl list short sink-inputs)" ] && xdotool search --onlyvisible --name test-picture
}

start Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x720x24 3>"$dir/display"
start pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$dir/pulse.sock" \
    -L "module-null-sink sink_name=speakers rate=48000 norewinds=1 sink_properties=device.description=Speakers"
wait_for "The X server" test -s "$dir/display"
export DISPLAY=":$(cat "$dir/display")" PULSE_SERVER="unix:$dir/pulse.sock" PULSE_COOKIE="$dir/cookie"
wait_for "The sound server" pactl info

start env SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=pulseaudio SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0 \
    ffplay -loglevel error -noborder -left 0 -top 0 -window_title test-picture \
    -f lavfi 'testsrc2=size=1280x720:rate=30[out0];sine=frequency=440:beep_factor=2:sample_rate=48000[out1]'
wait_for "The test picture" is_playing
start bash -c 'for ((angle = 0; ; angle = (angle + 3) % 360)); do xdotool mousemove --polar $angle 200 sleep 0.03; done'

"$@"
