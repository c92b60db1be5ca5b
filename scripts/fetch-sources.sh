#!/usr/bin/env bash
# Fetches Debian source packages into a folder, for the Windows cross-build:
# Debian ships libzip, zstd, brotli and libsodium for Linux only, and the
# Windows build makes static mingw-w64 copies of them from Debian's source
# (Debian's own patches applied). Uses apt's source lists (adding Debian's
# deb-src entry when there is none), apt-get source and dpkg-source.
#
#   scripts/fetch-sources.sh <folder> <source package>...
#
# Prints one line per package, in the order given: its unpacked source
# folder, <folder>/<package>. A package unpacked before is not fetched again,
# and then nothing else is printed.
set -euo pipefail
dest=${1:?usage: fetch-sources.sh <folder> <source package>...}
shift
[ $# -gt 0 ] || { echo "usage: fetch-sources.sh <folder> <source package>..." >&2; exit 2; }
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)

source_lists_ready=no
ensure_source_lists() {
    [ "$source_lists_ready" = yes ] && return
    if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
        cat > /etc/apt/sources.list.d/tarnwick-src.sources <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
        apt-get update -qq >&2
    fi
    source_lists_ready=yes
}

for package in "$@"; do
    out=$dest/$package
    # The marker is written last: a fetch cut short is done again.
    if [ -f "$out/.tarnwick-unpacked" ]; then
        echo "$out"
        continue
    fi
    ensure_source_lists
    work=$(mktemp -d "$dest/.fetch-$package.XXXXXX")
    log=$work/fetch.log
    # apt has checked the files against Debian's signed index; dpkg-source
    # checks them against the .dsc and applies Debian's patches.
    if ! (cd "$work" && apt-get source --download-only "$package" && dpkg-source -x ./*.dsc src) >"$log" 2>&1; then
        cat "$log" >&2
        echo "fetch-sources.sh: could not fetch Debian's source of $package" >&2
        exit 1
    fi
    rm -rf "$out"
    mv "$work/src" "$out"
    dpkg-parsechangelog -l "$out/debian/changelog" -S Version > "$out/.tarnwick-unpacked"
    rm -rf "$work"
    echo "$out"
done
