#!/usr/bin/env bash
# Runs clang-tidy over every source file of the release build. It takes some minutes.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset release >/dev/null
sed -n 's/^ *"file": "\(.*\)".*/\1/p' build/release/compile_commands.json | sort -u |
    xargs -d '\n' -P "$(nproc)" -n 1 clang-tidy -p build/release --quiet --extra-arg=-Wno-unknown-warning-option
