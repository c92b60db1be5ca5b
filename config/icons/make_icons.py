#!/usr/bin/env python3
"""Draws the application icon (a rounded violet tile with a white "T") at the
bundle sizes, and writes the raw 32x32 RGBA pixels that the build embeds as
the default window icon. Run it again after changing the drawing.

With --hicolor OUT it writes only the icon theme's sizes instead, as
OUT/<n>x<n>/apps/com.quenfall.tarnwick.png (the build does this for the
Linux package and the user-local install)."""
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def pixel(x, y, n):
    u, v = (x + 0.5) / n, (y + 0.5) / n
    r = 0.18  # corner radius, as a share of the side
    cx = min(max(u, r), 1 - r)
    cy = min(max(v, r), 1 - r)
    if (u - cx) ** 2 + (v - cy) ** 2 > r * r:
        return (0, 0, 0, 0)
    bar = 0.22 <= v <= 0.36 and 0.2 <= u <= 0.8
    stem = 0.43 <= u <= 0.57 and 0.22 <= v <= 0.8
    if bar or stem:
        return (255, 255, 255, 255)
    shade = int(40 * v)
    return (0x8a - shade, 0x5c - shade // 2, 0xf6 - shade, 255)


def rgba(n):
    return bytes(c for y in range(n) for x in range(n) for c in pixel(x, y, n))


def png(n):
    pixels = rgba(n)
    raw = b"".join(b"\x00" + pixels[y * n * 4:(y + 1) * n * 4] for y in range(n))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(sizes):
    images = [png(n) for n in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for n, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def icns(sizes):
    types = {32: b"ic11", 128: b"ic07", 256: b"ic08"}
    body = b"".join(types[n] + struct.pack(">I", len(png(n)) + 8) + png(n) for n in sizes)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


HICOLOR_SIZES = [16, 32, 48, 64, 128, 256, 512]

if len(sys.argv) == 3 and sys.argv[1] == "--hicolor":
    for n in HICOLOR_SIZES:
        folder = os.path.join(sys.argv[2], f"{n}x{n}", "apps")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "com.quenfall.tarnwick.png"), "wb") as f:
            f.write(png(n))
    sys.exit(0)

write("32x32.png", png(32))
write("128x128.png", png(128))
write("128x128@2x.png", png(256))
write("icon.png", png(512))
write("icon.ico", ico([16, 24, 32, 48, 64, 256]))
write("icon.icns", icns([32, 128, 256]))
write("32x32.rgba", rgba(32))
