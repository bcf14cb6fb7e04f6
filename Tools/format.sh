#!/usr/bin/env bash
# Formats every source file. With --check it changes nothing, and fails if it would.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=(-i)
[ "${1:-}" != --check ] || mode=(--dry-run --Werror)
git ls-files -z --cached --others --exclude-standard '*.c' '*.cpp' '*.h' | xargs -0 -P "$(nproc)" -n 16 clang-format "${mode[@]}"
