#!/usr/bin/env bash
# Fetches Debian's libzip source into a folder, for the Windows cross-build:
# Debian ships libzip for Linux only, and the updater's Windows side
# extracts its archives with it. Uses apt's source lists (adding Debian's
# deb-src entry when there is none) and apt-get source; prints the source
# folder.
#
#   scripts/fetch-libzip-source.sh <folder>
set -euo pipefail
dest=${1:?usage: fetch-libzip-source.sh <folder>}
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
existing=$(find "$dest" -maxdepth 1 -type d -name 'libzip-*' | head -n1)
if [ -n "$existing" ] && [ -f "$existing/CMakeLists.txt" ]; then
    echo "$existing"
    exit 0
fi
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
(cd "$dest" && apt-get source --download-only -qq libzip >&2 2>/dev/null || apt-get source --download-only libzip >&2)
tarball=$(find "$dest" -maxdepth 1 -name 'libzip_*.orig.tar.*' | head -n1)
[ -n "$tarball" ] || { echo "fetch-libzip-source.sh: no libzip source was fetched" >&2; exit 1; }
tar -C "$dest" -xf "$tarball"
find "$dest" -maxdepth 1 -type d -name 'libzip-*' | head -n1
