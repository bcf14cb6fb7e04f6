#!/usr/bin/env bash
# Installs what is missing, builds into build/PRESET/ and runs every test.
#
#   ./test.sh [release|debug|asan|tsan] [arguments for ctest, such as -R Repair]
set -euo pipefail
cd "$(dirname "$0")"

preset=release
if [[ $# -gt 0 && $1 != -* ]]; then
    preset=$1
    shift
fi

Tools/install-packages.sh
cmake --preset "$preset"
cmake --build --preset "$preset"
# Half the cores: many tests record in real time, beside the servers that they record.
ctest --preset "$preset" --parallel $((($(nproc) + 1) / 2)) "$@"
