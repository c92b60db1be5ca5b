#!/bin/sh
# Installs Tarnwick for this user alone, without root, from the unpacked
# release archive this script is part of:
#
#   ./install.sh               copies this folder to ~/.local/share/tarnwick/ (an
#                              older copy there is replaced), and puts the desktop
#                              entry and the icons under ~/.local/share/
#   ./install.sh --uninstall   removes exactly those, and the start-at-login entry
#
# ~/.local/share stands for $XDG_DATA_HOME and ~/.config for $XDG_CONFIG_HOME
# when they are set. Nothing else is touched: the program's settings, window
# state and logs stay. The program updates itself in its folder (the updater
# swaps the folder for the new release's), so the desktop entry, which names
# the program by its path, stays right across updates. No desktop cache is
# rebuilt: desktops watch these folders, and a cache would be one more file
# that the uninstall would have to know of.
set -eu

data=${XDG_DATA_HOME:-$HOME/.local/share}
config=${XDG_CONFIG_HOME:-$HOME/.config}
case $data in /*) ;; *) data=$HOME/.local/share ;; esac
case $config in /*) ;; *) config=$HOME/.config ;; esac
id=com.quenfall.tarnwick
folder=$data/tarnwick
entry=$data/applications/$id.desktop
sizes="16 32 48 64 128 256 512"
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = "--uninstall" ]; then
    rm -rf "$folder"
    rm -f "$entry" "$config/autostart/$id.desktop"
    for n in $sizes; do
        rm -f "$data/icons/hicolor/${n}x$n/apps/$id.png"
        # The folders too, where this left them empty.
        rmdir "$data/icons/hicolor/${n}x$n/apps" "$data/icons/hicolor/${n}x$n" 2>/dev/null || true
    done
    rmdir "$data/icons/hicolor" "$data/icons" "$data/applications" 2>/dev/null || true
    echo "Tarnwick is uninstalled."
    exit 0
fi
[ $# -eq 0 ] || { echo "usage: install.sh [--uninstall]" >&2; exit 2; }
[ -x "$here/tarnwick" ] || { echo "install.sh: run it in the unpacked release archive (no tarnwick beside it)" >&2; exit 2; }

if [ "$here" != "$folder" ]; then
    # Copied beside the old folder first, then swapped in: a failed copy
    # leaves the old installation as it was.
    mkdir -p "$data"
    rm -rf "$folder.installing"
    cp -R "$here" "$folder.installing"
    rm -rf "$folder"
    mv "$folder.installing" "$folder"
fi

# The Exec value: the program's path quoted as the desktop entry rules ask
# (", `, $ and \ escaped inside the quotes, % doubled), then backslashes
# doubled once more for the key file's string value.
exec_path=$(printf '%s' "$folder/tarnwick" | sed -e 's/[\\"`$]/\\&/g' -e 's/%/%%/g' -e 's/\\/\\\\/g')
mkdir -p "$data/applications"
sed -e "s|^Exec=.*|Exec=\"$(printf '%s' "$exec_path" | sed 's/[|&\\]/\\&/g')\"|" \
    "$folder/share/applications/$id.desktop" >"$entry.new"
mv "$entry.new" "$entry"
for n in $sizes; do
    mkdir -p "$data/icons/hicolor/${n}x$n/apps"
    cp "$folder/share/icons/hicolor/${n}x$n/apps/$id.png" "$data/icons/hicolor/${n}x$n/apps/$id.png"
done
echo "Tarnwick is installed in $folder; start it from your desktop's applications."
