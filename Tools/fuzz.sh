#!/usr/bin/env bash
# Runs all that reads untrusted bytes under libFuzzer, AddressSanitizer and UBSan, side by side.
#
#     Tools/fuzz.sh [SECONDS]     five minutes unless told otherwise
#
# The corpus grows from run to run in build/fuzz/corpus. An input that fails is left in build/fuzz, beside the logs.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-300}
names=(Metadata Repair SideData StartCode)

cmake --preset fuzz
cmake --build --preset fuzz --target FuzzSeeds "${names[@]/%/Fuzzer}"
cd build/fuzz

export SCREENCAPTURE_LOG=/dev/null
[ ! -w /dev/shm ] || export TMPDIR=/dev/shm # Every repair waits for the disk.
mkdir -p "${names[@]/#/corpus/}"
bin/FuzzSeeds corpus

declare -A jobs
for name in "${names[@]}"; do
    "bin/${name}Fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=20 -malloc_limit_mb=64 \
        -artifact_prefix="$name-" "corpus/$name" >"$name.log" 2>&1 &
    jobs[$name]=$!
done

status=0
for name in "${names[@]}"; do
    if wait "${jobs[$name]}"; then
        echo "$name: $(tail -n 1 "$name.log")"
    else
        echo "$name: FAILED, see build/fuzz/$name.log"
        status=1
    fi
done
exit $status
