#!/bin/bash
# Builds the installer's payload twice from the same files and one source
# date, with everything else that could leak into it changed between the two
# runs: the folder, the files' modification times and the time zone. The two
# archives must be the same bytes, and every entry must carry the source date
# read in UTC.
#
#   check_payload_reproducible.sh MKPAYLOAD CLIENT_EXE TEXT_FILE...
set -euo pipefail
mkpayload=$1
shift

work=$(mktemp -d "${TMPDIR:-/tmp}/payload-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT

epoch=1797349087 # 2026-12-15 15:38:07 UTC: 19:38 in Dubai, 07:38 in Los Angeles

# build FOLDER FILE_TIME TZ: copies the files into FOLDER, dates them
# FILE_TIME and makes FOLDER/payload.zip in time zone TZ.
build() {
    local folder=$work/$1 file_time=$2 zone=$3 first=1 file entries=()
    mkdir -p "$folder"
    for file in "${sources[@]}"; do
        cp "$file" "$folder/"
        touch -d "$file_time" "$folder/$(basename "$file")"
        if [ $first = 1 ]; then
            entries+=("deflate:$folder/$(basename "$file")")
            first=0
        else
            entries+=("store:$folder/$(basename "$file")")
        fi
    done
    TZ=$zone "$mkpayload" --time "$epoch" "$folder/payload.zip" "${entries[@]}"
}

sources=("$@")
build one "2001-02-03 04:05:06 UTC" Asia/Dubai
build a/second/folder/of/another/length "2030-07-08 23:59:58 UTC" America/Los_Angeles

if ! cmp "$work/one/payload.zip" "$work/a/second/folder/of/another/length/payload.zip"; then
    echo "FAIL: the two payloads differ"
    exit 1
fi

# The first local header's MS-DOS time and date (offset 10, two 16-bit
# little-endian words) against the source date in UTC.
read -r hour minute second year month day < <(TZ=UTC date -d "@$epoch" '+%-H %-M %-S %Y %-m %-d')
expected="$(((hour << 11) | (minute << 5) | (second / 2))) $((((year - 1980) << 9) | (month << 5) | day))"
read -r dos_time dos_date < <(od -An -tu2 -j10 -N4 --endian=little "$work/one/payload.zip")
if [ "$dos_time $dos_date" != "$expected" ]; then
    echo "FAIL: the first entry is dated '$dos_time $dos_date', not '$expected' (UTC)"
    exit 1
fi
echo "payload: $(stat -c %s "$work/one/payload.zip") bytes, identical in both runs, dated in UTC"
