#!/usr/bin/env python3
"""Writes ZIP archives that the zip tool will not make, for the extraction
tests: names that leave the folder, links, and entries whose recorded size
is not what they hold.

  make_zip.py OUT SPEC_JSON

SPEC_JSON is a list of entries: {"name", "data", "link": false, "mode": 0o644,
"deflate": true, "declared_size": null}. A link's data is its target.
"""
import json
import struct
import sys
import zipfile


def main():
    out, spec = sys.argv[1], json.loads(sys.argv[2])
    with zipfile.ZipFile(out, "w") as archive:
        for entry in spec:
            info = zipfile.ZipInfo(entry["name"])
            info.create_system = 3  # Unix: the mode is in the upper half
            mode = entry.get("mode", 0o644)
            info.external_attr = ((0o120000 if entry.get("link") else 0o100000) | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED if entry.get("deflate", True) else zipfile.ZIP_STORED
            archive.writestr(info, entry["data"])
    # Recorded sizes that lie: patch the local and the central header.
    with open(out, "r+b") as f:
        data = bytearray(f.read())
        with zipfile.ZipFile(out) as archive:
            infos = archive.infolist()
        for entry, info in zip(spec, infos):
            size = entry.get("declared_size")
            if size is None:
                continue
            struct.pack_into("<I", data, info.header_offset + 22, size)
            name = info.filename.encode()
            at = 0
            while True:
                at = data.find(b"PK\x01\x02", at)
                if at < 0:
                    break
                name_length = struct.unpack_from("<H", data, at + 28)[0]
                if bytes(data[at + 46:at + 46 + name_length]) == name:
                    struct.pack_into("<I", data, at + 24, size)
                at += 4
        f.seek(0)
        f.write(data)


if __name__ == "__main__":
    main()
