#!/usr/bin/env bash
# Makes the Debian package of a release build folder (built with the
# self-update off: the package manager brings the updates):
#
#   scripts/make-deb.sh --build DIR --version VERSION --out OUT
#
# writes OUT/tarnwick_VERSION_amd64.deb. The program's folder goes to
# /opt/tarnwick (the executable finds web-extension/ and _up_/ beside
# itself), with /usr/bin/tarnwick linking to it; the desktop entry, the
# icons the build drew (build/icons/hicolor), the AppStream metadata, the
# manual page, copyright, changelog and lintian overrides go where Debian
# keeps them. The dependencies come from the binaries (dpkg-shlibdeps), the
# control file from dpkg-gencontrol, the archive from dpkg-deb: the tools
# Debian's own packages are made with, without a source package.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build= version= out=
while [ $# -gt 0 ]; do
    case $1 in
        --build) build=$2 ;;
        --version) version=$2 ;;
        --out) out=$2 ;;
        *) echo "make-deb.sh: unknown argument $1" >&2; exit 2 ;;
    esac
    shift 2
done
for name in build version out; do
    [ -n "${!name}" ] || { echo "make-deb.sh: --$name is required" >&2; exit 2; }
done
linux=$here/packaging/linux
for file in "$build/tarnwick" "$build/_up_/streamdeck/manifest.json" "$build/icons/hicolor/512x512/apps/com.quenfall.tarnwick.png"; do
    [ -e "$file" ] || { echo "make-deb.sh: $file is missing (make deb builds it)" >&2; exit 2; }
done
grep -q '^TARNWICK_SELF_UPDATE:BOOL=OFF$' "$build/CMakeCache.txt" ||
    { echo "make-deb.sh: $build is not built with TARNWICK_SELF_UPDATE=OFF" >&2; exit 2; }
changelog_version=$(dpkg-parsechangelog -l "$linux/changelog" -S Version)
[ "$changelog_version" = "$version" ] ||
    { echo "make-deb.sh: packaging/linux/changelog is at $changelog_version, not $version" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# dpkg-shlibdeps looks for the package's files in debian/<package>.
root=$work/debian/tarnwick
umask 022
mkdir -p "$root/opt/tarnwick" "$root/usr/bin" "$root/usr/share/applications" "$root/usr/share/metainfo" \
    "$root/usr/share/doc/tarnwick" "$root/usr/share/man/man1" "$root/usr/share/lintian/overrides" "$root/usr/share/icons"

cp "$build/tarnwick" "$root/opt/tarnwick/"
cp -r "$build/web-extension" "$build/_up_" "$root/opt/tarnwick/"
# Debug information stays out of the package, as Debian's own builds do.
find "$root/opt/tarnwick" -type f \( -name tarnwick -o -name '*.so' \) -exec \
    strip --strip-unneeded --remove-section=.comment --remove-section=.note {} +
# Absolute: the link goes from one top-level folder to another.
ln -s /opt/tarnwick/tarnwick "$root/usr/bin/tarnwick"
cp "$linux/com.quenfall.tarnwick.desktop" "$root/usr/share/applications/"
cp "$linux/com.quenfall.tarnwick.metainfo.xml" "$root/usr/share/metainfo/"
cp -r "$build/icons/hicolor" "$root/usr/share/icons/"
cp "$linux/copyright" "$root/usr/share/doc/tarnwick/"
gzip -9n <"$linux/changelog" >"$root/usr/share/doc/tarnwick/changelog.gz"
gzip -9n <"$linux/tarnwick.1" >"$root/usr/share/man/man1/tarnwick.1.gz"
grep -v '^#' "$linux/tarnwick.lintian-overrides" >"$root/usr/share/lintian/overrides/tarnwick"
find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod 0644 {} +
chmod 0755 "$root/opt/tarnwick/tarnwick"

# dpkg-shlibdeps and dpkg-gencontrol read debian/control and
# debian/changelog of the folder they run in.
cp "$linux/changelog" "$work/debian/changelog"
cat >"$work/debian/control" <<CONTROL
Source: tarnwick
Section: video
Priority: optional
Maintainer: Quenfall <packages@tarnwick.example>
Homepage: https://app.tarnwick.example/

Package: tarnwick
Architecture: amd64
Depends: \${shlibs:Depends}
Description: desktop companion for live streamers
 Tarnwick shows the streamer's hosted dashboard in a window of its own and
 adds what a web page cannot do alone: keys of a Stream Deck that control
 alerts and counters (its plug-in is copied into the Stream Deck software's
 plug-ins folder at every start), a browser sign-in handed to the program,
 remembered window geometry and an optional start at login.
CONTROL
(
    cd "$work"
    # (It finds the package's folder by its DEBIAN/.)
    mkdir debian/tarnwick/DEBIAN
    dpkg-shlibdeps -Tdebian/substvars debian/tarnwick/opt/tarnwick/tarnwick debian/tarnwick/opt/tarnwick/web-extension/*.so
    dpkg-gencontrol -ptarnwick -Pdebian/tarnwick -Tdebian/substvars
)
(cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z | xargs -0 md5sum) \
    >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

mkdir -p "$out"
deb=$out/tarnwick_${version}_amd64.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
