#!/bin/bash
# Takes the pictures of Palvex's logon and installation panels under Wine
# (the PalvexScreens tests of the win64 build) and copies them to
#   OUTDIR/logon.png, OUTDIR/logon-capslock.png (the logon panel with Caps
# Lock on), OUTDIR/installation.png, OUTDIR/message.png (a message box
# over the logon panel) and OUTDIR/logon-high-contrast.png (the logon panel
# with Windows' "High Contrast Black" scheme)
#
#   tests/client/e2e/screens.sh OUTDIR
#
# The win64 build folder is build/win64 unless BREVALIS_SCREENS_BUILD names
# another one; it is configured when missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
[ $# -eq 1 ] || { echo "usage: $0 OUTDIR" >&2; exit 2; }
mkdir -p "$1"
out=$(cd "$1" && pwd)
build=${BREVALIS_SCREENS_BUILD:-$root/build/win64}

cd "$root"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake --preset win64 -B "$build" >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target palvex_person >/dev/null
shots="$build/tests/client/e2e/screens"
rm -f "$shots"/*.png
ctest --test-dir "$build" -R '^PalvexScreens\.' --output-on-failure
for name in logon logon-capslock installation message logon-high-contrast; do
    cp "$shots/$name.png" "$out/$name.png"
done
echo "saved logon.png, logon-capslock.png, installation.png, message.png and" \
    "logon-high-contrast.png in $out"
