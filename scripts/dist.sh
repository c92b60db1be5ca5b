#!/usr/bin/env bash
# Publishes a release for one platform: packs a folder into a ZIP archive,
# signs it with minisign, and writes the platform's entry into latest.json
# (the static form). For linux-x86_64 the folder is the program's own (the
# executable and _up_/), which the updater swaps in; for windows-x86_64 it
# holds the installer, which the updater starts. `make dist` and
# `make dist-windows` call it; the updater's and the installer's tests make
# their archives with it too.
#
#   scripts/dist.sh --folder DIR --version VERSION --url URL --key SECRET_KEY --out OUT
#                   [--notes TEXT] [--platform linux-x86_64|windows-x86_64]
#
# Writes OUT/tarnwick-VERSION-PLATFORM.zip, its .sig and OUT/latest.json.
# An OUT/latest.json of the same version keeps its other platforms' entries,
# so one latest.json carries both; one of another version is replaced.
# minisign asks for the key's password when it has one.
set -euo pipefail
folder= version= url= key= out= notes= platform=linux-x86_64
while [ $# -gt 0 ]; do
    case $1 in
        --folder) folder=$2 ;;
        --version) version=$2 ;;
        --url) url=$2 ;;
        --key) key=$2 ;;
        --out) out=$2 ;;
        --notes) notes=$2 ;;
        --platform) platform=$2 ;;
        *) echo "dist.sh: unknown argument $1" >&2; exit 2 ;;
    esac
    shift 2
done
for name in folder version url key out; do
    [ -n "${!name}" ] || { echo "dist.sh: --$name is required" >&2; exit 2; }
done
case $platform in
    linux-x86_64 | windows-x86_64) ;;
    *) echo "dist.sh: unknown platform $platform (linux-x86_64 or windows-x86_64)" >&2; exit 2 ;;
esac
[ -d "$folder" ] || { echo "dist.sh: no folder $folder" >&2; exit 2; }
[ -f "$key" ] || { echo "dist.sh: no secret key $key (make one with: minisign -G -s $key -p ${key%.key}.pub)" >&2; exit 2; }

mkdir -p "$out"
out=$(cd "$out" && pwd)
archive=$out/tarnwick-$version-$platform.zip
rm -f "$archive" "$archive.sig"
# The folder's contents at the archive's root, links kept as links.
(cd "$folder" && zip -qry "$archive" .)
minisign -S -s "$key" -m "$archive" -x "$archive.sig" -t "tarnwick $version $platform" >/dev/null

python3 - "$out/latest.json" "$version" "$notes" "$url" "$archive.sig" "$platform" <<'PY'
import base64, datetime, json, sys
path, version, notes, url, sig, platform = sys.argv[1:]
with open(sig, "rb") as f:
    signature = base64.b64encode(f.read()).decode()
# The other platform's entry of this same release stays.
platforms = {}
try:
    with open(path, encoding="utf-8") as f:
        previous = json.load(f)
    if previous.get("version") == version and isinstance(previous.get("platforms"), dict):
        platforms = previous["platforms"]
except (OSError, ValueError):
    pass
platforms[platform] = {"signature": signature, "url": url}
manifest = {
    "version": version,
    "notes": notes,
    "pub_date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
    "platforms": dict(sorted(platforms.items())),
}
with open(path, "w", encoding="utf-8") as f:
    json.dump(manifest, f, indent=2)
    f.write("\n")
PY
echo "$archive"
echo "$out/latest.json"
