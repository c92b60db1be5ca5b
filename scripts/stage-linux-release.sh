#!/usr/bin/env bash
# The folder of the Linux release archive, from a build folder:
#
#   scripts/stage-linux-release.sh --build DIR --out FOLDER [--strip]
#
# FOLDER gets the program's own folder (the executable, its web-process
# module in web-extension/, _up_/ with the Stream Deck plug-in), which the
# updater swaps in whole, and for the user-local install install.sh with the
# desktop entry and the icons it places (share/applications,
# share/icons/hicolor). An older FOLDER is replaced. --strip leaves the
# debug information out (the tests' archives stay small).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build= out= strip=0
while [ $# -gt 0 ]; do
    case $1 in
        --build) build=$2; shift ;;
        --out) out=$2; shift ;;
        --strip) strip=1 ;;
        *) echo "stage-linux-release.sh: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done
[ -n "$build" ] && [ -n "$out" ] || { echo "usage: stage-linux-release.sh --build DIR --out FOLDER [--strip]" >&2; exit 2; }
for file in "$build/tarnwick" "$build/web-extension" "$build/_up_/streamdeck" "$build/icons/hicolor"; do
    [ -e "$file" ] || { echo "stage-linux-release.sh: $file is missing" >&2; exit 2; }
done
rm -rf "$out"
mkdir -p "$out/share/applications" "$out/share/icons"
cp "$build/tarnwick" "$out/"
cp -r "$build/web-extension" "$build/_up_" "$out/"
[ "$strip" = 0 ] || find "$out" -type f \( -name tarnwick -o -name '*.so' \) -exec strip --strip-debug {} +
cp "$here/packaging/linux/install.sh" "$out/"
cp "$here/packaging/linux/com.quenfall.tarnwick.desktop" "$out/share/applications/"
cp -r "$build/icons/hicolor" "$out/share/icons/"
