#!/usr/bin/env bash
# Measures the library against the ffmpeg tool on private servers, and prints a table. Give it a quiet machine.
#
#   Benchmarks/run.sh                            all rows but the long recording, in about eight minutes
#   Benchmarks/run.sh cost sync tone kills long  the rows named; "long" takes twenty minutes
#   Benchmarks/run.sh slowdisk                   both recorders to a disk slower than the recording
set -euo pipefail
cd "$(dirname "$0")/.."

Tools/install-packages.sh >&2
cmake --preset release >/dev/null
cmake --build --preset release --target Yardstick >&2
exec build/release/bin/Yardstick "$@"
