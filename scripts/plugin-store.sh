#!/usr/bin/env bash
# Stream Deck's own command-line tool (@elgato/cli, a development package of
# plugin/) on the plug-in folder, under the name Stream Deck installs it as:
# the tool takes the plug-in's UUID from the folder's name, so the build's
# _up_/streamdeck is copied to a com.quenfall.tarnwick.sdPlugin first.
#
#   scripts/plugin-store.sh validate FOLDER         the store's checks; fails on any error
#   scripts/plugin-store.sh pack FOLDER OUT_DIR     writes OUT_DIR/com.quenfall.tarnwick.streamDeckPlugin
#
# The tool runs with the schemas it ships with (--no-update-check) and a home
# folder of its own, so it neither reaches the network nor leaves files.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cli=$here/plugin/node_modules/@elgato/cli/bin/streamdeck.mjs
mode=${1:-} folder=${2:-}
[ -n "$mode" ] && [ -d "$folder" ] || { echo "usage: plugin-store.sh validate|pack FOLDER [OUT_DIR]" >&2; exit 2; }
[ -f "$cli" ] || { echo "plugin-store.sh: $cli is missing (make installs the plug-in's packages)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
plugin=$work/com.quenfall.tarnwick.sdPlugin
cp -r "$folder" "$plugin"
mkdir "$work/home"
run() { HOME=$work/home NO_COLOR=1 node "$cli" "$@" --no-update-check; }

case $mode in
    validate)
        # The tool's verdict line ends its output; it exits 1 on an error.
        run validate "$plugin"
        ;;
    pack)
        out=${3:?pack needs OUT_DIR}
        mkdir -p "$out"
        out=$(cd "$out" && pwd)
        rm -f "$out/com.quenfall.tarnwick.streamDeckPlugin"
        run pack "$plugin" --output "$out" --no-file-list
        [ -f "$out/com.quenfall.tarnwick.streamDeckPlugin" ] ||
            { echo "plugin-store.sh: streamdeck pack wrote no $out/com.quenfall.tarnwick.streamDeckPlugin" >&2; exit 1; }
        ;;
    *) echo "plugin-store.sh: unknown mode $mode (validate or pack)" >&2; exit 2 ;;
esac
