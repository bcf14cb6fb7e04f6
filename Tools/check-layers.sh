#!/usr/bin/env bash
# Checks that every #include of the project follows the layout that CONTRIBUTING.md shows: a folder includes only from
# its own row and from those below, no folders include each other in a circle, and nothing current includes from the
# older engine. Prints each include that does not, and fails if any.
#
#   Tools/check-layers.sh [BUILD]    # the build tree whose flags are used: build/release, configured if missing
#
# An include counts as the compiler takes it. Its preprocessor reads each of our files with the flags that the build
# gives it and says which file every include opened, so relative paths, macros, angle brackets and include directories
# count as they do in a build. A file that the build does not compile by itself, a header, is read with the flags of a
# file of its folder. A file generated in the build tree belongs to the folder that its place there mirrors; one that only
# a build makes must have been made.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd -P)
build=${1:-build/release}

fail() {
    echo "$0: $1" >&2
    exit 1
}

# The rows of the layout, top to bottom: the folders in the first column of the table under "Where things go".
rows=$(sed -n '/^## Where things go/,/^## /s/^| \(`[^|]*`\) |.*/\1/p' CONTRIBUTING.md | tr -d '`,')
[ -n "$rows" ] || fail "CONTRIBUTING.md shows no rows of the layout"
older_engine=ScreenCapture/CaptureEngine/
# Besides the older engine itself: the class table, which lists it, and the first row, which tests it.
may_use_older_engine="$older_engine ScreenCapture/Module.cpp $(head -1 <<<"$rows")"

[ -f "$build/compile_commands.json" ] || cmake --preset release >/dev/null
[ -f "$build/compile_commands.json" ] || fail "$build has no compile_commands.json"
build=$(realpath --relative-to="$root" "$build")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# commands: FILE, DIRECTORY and COMMAND of each of our files, each followed by a zero byte. A file that the build
# compiles has its own command; any other borrows that of a C++ file from the nearest folder above it.
commands() {
    local -A compiled directories lender
    local file directory command folder
    while IFS= read -r -d '' file && IFS= read -r -d '' directory && IFS= read -r -d '' command; do
        file=${file#"$root"/}
        compiled[$file]=$command
        directories[$file]=$directory
        folder=$(dirname "$file")
        [[ $file != *.cpp || -v lender[$folder] ]] || lender[$folder]=$file
        [[ $file != *.cpp || -v lender[.] ]] || lender[.]=$file
    done < <(jq -j '.[] | .file, "\u0000", .directory, "\u0000", .command, "\u0000"' "$build/compile_commands.json")
    while IFS= read -r -d '' file; do
        if [ -v "compiled[$file]" ]; then
            directory=${directories[$file]} command=${compiled[$file]}
        else
            folder=$(dirname "$file")
            while [ ! -v "lender[$folder]" ] && [ "$folder" != . ]; do folder=$(dirname "$folder"); done
            directory=${directories[${lender[$folder]}]} command=${compiled[${lender[$folder]}]}
            command="${command% -c *} -c $(printf %q "$root/$file")"
        fi
        printf '%s\0%s\0%s\0' "$file" "$directory" "$command"
    done < <(git ls-files -z --cached --others --exclude-standard '*.c' '*.cpp' '*.h')
}

# trace FILE DIRECTORY COMMAND: runs the command as far as the preprocessor and writes each file that it opens as
# "includer<TAB>included", both as the compiler names them, to a file of its own in $work/opened/. Shows the
# compiler's words if it cannot read FILE.
trace() {
    local command log
    log=$(mktemp "$work/opened/XXXXXX")
    command=$(sed -e 's| -o [^ ]* | -o /dev/null |' -e 's| -c | -E -H -w |' <<<"$3")
    if ! (cd "$2" && eval "$command") >/dev/null 2>"$log"; then
        grep -v '^\.' "$log" | sed "s|^|$1: |" >&2
        return 1
    fi
    # -H shows each opened file with one dot for each level of includes: its includer is the last one a level up.
    awk -v main="$root/$1" -v directory="$2" '
        match($0, /^\.+ /) {
            depth = RLENGTH - 1
            opened[depth] = substr($0, RLENGTH + 1)
            if (opened[depth] !~ /^\//) opened[depth] = directory "/" opened[depth]
            print (depth == 1 ? main : opened[depth - 1]) "\t" opened[depth]
        }' "$log" >"$log.opened"
}
export -f trace
export root work

commands >"$work/commands"
mkdir "$work/opened"
jobs=$((($(nproc) + 1) / 2))
xargs -0 -n 3 -P "$jobs" bash -c 'trace "$@"' trace <"$work/commands" || fail "the compiler cannot read every file"
cat "$work"/opened/*.opened | sort -u >"$work/opened.all"

# Each path as the folders know it: relative to the tree, a generated file without its build tree's place, and a file
# outside the tree not at all.
tr '\t' '\n' <"$work/opened.all" | sort -u >"$work/paths"
xargs -d '\n' realpath -m --relative-to="$root" -- <"$work/paths" |
    sed -e "s|^$build/||" -e 's|^\.\./.*||' -e 's|^/.*||' | paste "$work/paths" - >"$work/named"

git ls-files --cached --others --exclude-standard '*.c' '*.cpp' '*.h' |
    awk -F '\t' -v rows="$rows" -v older="$older_engine" -v mayUseOlder="$may_use_older_engine" '
    function rowOf(path,    best, length_, row, i, n, prefixes) {
        best = -1; length_ = 0
        for (row = 1; row <= rowCount; ++row) {
            n = split(rowPrefixes[row], prefixes, " ")
            for (i = 1; i <= n; ++i) {
                if (index(path, prefixes[i]) == 1 && length(prefixes[i]) > length_) { best = row; length_ = length(prefixes[i]) }
            }
        }
        return best
    }
    function startsWithAny(path, list,    n, i, prefixes) {
        n = split(list, prefixes, " ")
        for (i = 1; i <= n; ++i) if (index(path, prefixes[i]) == 1) return 1
        return 0
    }
    function folderOf(path) { return path ~ /\// ? substr(path, 1, match(path, /\/[^\/]*$/) - 1) : "." }
    function complain(file, text) { print file ": " text > "/dev/stderr"; ++failures }

    BEGIN { rowCount = split(rows, rowPrefixes, "\n") }
    FILENAME == ARGV[1] { named[$1] = $2; next }
    FILENAME == ARGV[2] {
        file = named[$1]; included = named[$2]
        if (file == "" || included == "" || file == included) next
        fileRow = rowOf(file); includedRow = rowOf(included)
        if (fileRow < 0) {
            # The file itself is named below.
        } else if (includedRow < 0) {
            complain(file, "includes " included ", which lies in no row of the layout")
        } else if (includedRow < fileRow) {
            complain(file, "includes " included " from a row above its own")
        } else if (index(included, older) == 1 && !startsWithAny(file, mayUseOlder)) {
            complain(file, "includes " included " from the older engine")
        }
        from = folderOf(file); to = folderOf(included)
        if (from != to && !((from, to) in reaches)) { reaches[from, to] = 1; example[from, to] = file " includes " included }
        folders[from]; folders[to]
        next
    }
    rowOf($0) < 0 { complain($0, "lies in no row of the layout") }

    END {
        # Which folder leads to which, through any number of includes; a folder that leads back to itself is in a circle.
        for (k in folders) for (i in folders) if ((i, k) in reaches) for (j in folders) if ((k, j) in reaches) reaches[i, j] = 1
        for (pair in example) {
            split(pair, ends, SUBSEP)
            if ((ends[2], ends[1]) in reaches) complain(ends[1], "is in a circle of folders with " ends[2] ": " example[pair])
        }
        exit (failures > 0)
    }' "$work/named" "$work/opened.all" - || fail "some includes do not follow the layout"
echo "$0: every include follows the layout"
