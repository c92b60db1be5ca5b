#!/usr/bin/env bash
# Publishes a Linux release: packs the program's folder (the executable and
# _up_/) into a ZIP archive, signs it with minisign, and writes latest.json in
# the static form with its linux-x86_64 entry. `make dist` calls it; the
# updater's tests make their archives with it too.
#
#   scripts/dist.sh --folder DIR --version VERSION --url URL --key SECRET_KEY --out OUT [--notes TEXT]
#
# Writes OUT/tarnwick-VERSION-linux-x86_64.zip, its .sig and OUT/latest.json.
# minisign asks for the key's password when it has one.
set -euo pipefail
folder= version= url= key= out= notes=
while [ $# -gt 0 ]; do
    case $1 in
        --folder) folder=$2 ;;
        --version) version=$2 ;;
        --url) url=$2 ;;
        --key) key=$2 ;;
        --out) out=$2 ;;
        --notes) notes=$2 ;;
        *) echo "dist.sh: unknown argument $1" >&2; exit 2 ;;
    esac
    shift 2
done
for name in folder version url key out; do
    [ -n "${!name}" ] || { echo "dist.sh: --$name is required" >&2; exit 2; }
done
[ -d "$folder" ] || { echo "dist.sh: no folder $folder" >&2; exit 2; }
[ -f "$key" ] || { echo "dist.sh: no secret key $key (make one with: minisign -G -s $key -p ${key%.key}.pub)" >&2; exit 2; }

mkdir -p "$out"
out=$(cd "$out" && pwd)
archive=$out/tarnwick-$version-linux-x86_64.zip
rm -f "$archive" "$archive.sig"
# The folder's contents at the archive's root, links kept as links.
(cd "$folder" && zip -qry "$archive" .)
minisign -S -s "$key" -m "$archive" -x "$archive.sig" -t "tarnwick $version linux-x86_64" >/dev/null

python3 - "$out/latest.json" "$version" "$notes" "$url" "$archive.sig" <<'PY'
import base64, datetime, json, sys
path, version, notes, url, sig = sys.argv[1:]
with open(sig, "rb") as f:
    signature = base64.b64encode(f.read()).decode()
manifest = {
    "version": version,
    "notes": notes,
    "pub_date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
    "platforms": {"linux-x86_64": {"signature": signature, "url": url}},
}
with open(path, "w", encoding="utf-8") as f:
    json.dump(manifest, f, indent=2)
    f.write("\n")
PY
echo "$archive"
echo "$out/latest.json"
