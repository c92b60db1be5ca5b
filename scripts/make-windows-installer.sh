#!/usr/bin/env bash
# Builds the Windows installer (packaging/windows/tarnwick.nsi) with makensis
# from a program folder: tarnwick.exe and _up_/streamdeck. `make dist-windows`
# calls it; the installer's wine tests build their installers with it too.
#
#   scripts/make-windows-installer.sh --folder DIR --version VERSION --out SETUP.exe
set -euo pipefail
folder= version= out=
while [ $# -gt 0 ]; do
    case $1 in
        --folder) folder=$2 ;;
        --version) version=$2 ;;
        --out) out=$2 ;;
        *) echo "make-windows-installer.sh: unknown argument $1" >&2; exit 2 ;;
    esac
    shift 2
done
for name in folder version out; do
    [ -n "${!name}" ] || { echo "make-windows-installer.sh: --$name is required" >&2; exit 2; }
done
command -v makensis >/dev/null || { echo "makensis is missing: install the nsis package" >&2; exit 1; }
[ -f "$folder/tarnwick.exe" ] || { echo "make-windows-installer.sh: no $folder/tarnwick.exe" >&2; exit 2; }
[ -d "$folder/_up_/streamdeck" ] || { echo "make-windows-installer.sh: no $folder/_up_/streamdeck" >&2; exit 2; }
# The version resource takes four numbers: the release's three, then 0
# (a pre-release such as 2.3.0-beta.1 shares its release's numbers).
if [[ ! $version =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)([-+].*)?$ ]]; then
    echo "make-windows-installer.sh: $version is not a version such as 2.3.0" >&2
    exit 2
fi
quad="${BASH_REMATCH[1]}.${BASH_REMATCH[2]}.${BASH_REMATCH[3]}.0"

root=$(cd "$(dirname "$0")/.." && pwd)
folder=$(cd "$folder" && pwd)
mkdir -p "$(dirname "$out")"
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
makensis -V2 -NOCD \
    "-DVERSION=$version" "-DVERSION_QUAD=$quad" "-DSOURCE=$folder" "-DOUTFILE=$out" \
    "-DICON=$root/config/icons/icon.ico" \
    "$root/packaging/windows/tarnwick.nsi" >&2
echo "$out"
