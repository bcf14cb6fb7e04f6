#!/usr/bin/env bash
# Checks that every #include of the project follows the layout: a folder includes only from its own row and from those
# below, and nothing current includes from the older engine. Prints each include that does not, and fails if any.
set -euo pipefail
cd "$(dirname "$0")/.."

# The rows of the layout, top to bottom, as in CONTRIBUTING.md. A path belongs to the row of its longest prefix.
rows=(
    "Examples/ Tests/ Benchmarks/ Tools/"
    "ScreenCapture/Module.cpp"
    "ScreenCapture/CaptureSource/"
    "ScreenCapture/CaptureSourceAVF/"
    "ScreenCapture/CapturePlayer/ ScreenCapture/CaptureAudioMixer/"
    "ScreenCapture/CaptureEngineEx/ ScreenCapture/CaptureEngine/"
    "ScreenCapture/CaptureMuxer/ ScreenCapture/CaptureLossConverter/"
    "ScreenCapture/CaptureBase/"
    "PlugIns/ Companions/ Platform/"
    "Common/"
    "Interface/"
)
older_engine=ScreenCapture/CaptureEngine/
# Besides the older engine itself: the class table, which lists it, and the first row, which tests it.
may_use_older_engine=(ScreenCapture/CaptureEngine/ ScreenCapture/Module.cpp "${rows[0]}")

# row_of PATH: the number of its row, or nothing for a path outside the layout.
row_of() {
    local best=-1 length=0 row prefix
    for row in "${!rows[@]}"; do
        for prefix in ${rows[$row]}; do
            if [[ $1 == "$prefix"* && ${#prefix} -gt $length ]]; then
                best=$row
                length=${#prefix}
            fi
        done
    done
    [ "$best" -lt 0 ] || echo "$best"
}

starts_with_any() {
    local path=$1 prefix
    shift
    for prefix in $*; do [[ $path != "$prefix"* ]] || return 0; done
    return 1
}

failures=0
complain() {
    echo "$1: $2" >&2
    failures=$((failures + 1))
}

while IFS= read -r -d '' file; do
    file_row=$(row_of "$file")
    if [ -z "$file_row" ]; then
        complain "$file" "lies in no row of the layout"
        continue
    fi
    while IFS= read -r included; do
        included_row=$(row_of "$included")
        if [ -z "$included_row" ]; then
            [ -e "$included" ] && complain "$file" "includes $included, which lies in no row of the layout"
        elif [ "$included_row" -lt "$file_row" ]; then
            complain "$file" "includes $included from a row above its own"
        elif [[ $included == "$older_engine"* ]] && ! starts_with_any "$file" "${may_use_older_engine[*]}"; then
            complain "$file" "includes $included from the older engine"
        fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]\([^">]*\)[">].*/\1/p' "$file")
done < <(git ls-files -z --cached --others --exclude-standard '*.c' '*.cpp' '*.h')

if [ "$failures" -gt 0 ]; then
    echo "$0: $failures includes do not follow the layout" >&2
    exit 1
fi
echo "$0: every include follows the layout"
