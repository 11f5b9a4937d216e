#!/bin/bash
# Tests every archive of a folder with the 32-bit ziptool.exe under Wine and
# with the same program built for this machine, and compares what the two
# say of each entry and their exit codes, archive by archive.
#
#   ziptool_corpus.sh ZIPTOOL.EXE HOST-ZIPTOOL CORPUS-FOLDER
#
# One Wine process runs them all (a batch file), so that the prefix and the
# emulated program start are paid once per archive only. Exit 77 (skipped)
# when the corpus is missing.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 ZIPTOOL.EXE HOST-ZIPTOOL CORPUS-FOLDER" >&2; exit 2; }
exe=$1 host=$2 corpus=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ ! -d "$corpus" ]; then
    echo "no corpus at $corpus: skipped"
    exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/brevalis-i686-ziptool.XXXXXX")
trap 'rm -rf "$work"' EXIT

archives=()
while IFS= read -r -d '' file; do
    archives+=("$(basename "$file")")
done < <(find "$corpus" -maxdepth 1 -type f \( -iname '*.zip' -o -iname '*.jar' \) -print0 | sort -z)
[ ${#archives[@]} -gt 0 ] || { echo "no archives in $corpus" >&2; exit 1; }

# Names are the corpus's own file names: plain, no quotes or percent signs.
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
{
    printf '@echo off\r\n'
    printf 'cd /d "%s"\r\n' "$(windows_path "$(cd "$corpus" && pwd)")"
    for name in "${archives[@]}"; do
        printf 'echo == %s\r\n' "$name"
        printf '"%s" t "%s"\r\n' "$(windows_path "$exe")" "$name"
        printf 'echo exit %%ERRORLEVEL%%\r\n'
    done
} >"$work/all.bat"

(
    cd "$corpus"
    for name in "${archives[@]}"; do
        echo "== $name"
        status=0
        "$host" t "$name" || status=$?
        echo "exit $status"
    done
) >"$work/host.txt" 2>&1

start=$(date +%s)
"$root/scripts/wine-run" cmd /c "$(windows_path "$work/all.bat")" 2>&1 | tr -d '\r' >"$work/wine.txt"
echo "${#archives[@]} archives tested by ziptool.exe in $(($(date +%s) - start)) s"

if ! diff -u "$work/host.txt" "$work/wine.txt"; then
    echo "ziptool.exe and the host's ziptool disagree (above: host -, ziptool.exe +)" >&2
    exit 1
fi
echo "same result for every entry of ${#archives[@]} archives"
