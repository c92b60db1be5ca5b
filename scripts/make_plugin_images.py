#!/usr/bin/env python3
"""Draws the companion plug-in's images into streamdeck/images: one action
icon (20x20 and 40x40, white on transparent, as the action list shows them)
and one key image (72x72 and 144x144) per action, plus the plug-in and
category icons. Pure Python: PNG is written with zlib."""
import math
import struct
import zlib
from pathlib import Path

OUT = Path(__file__).resolve().parent.parent / "streamdeck" / "images"

ACTIONS = {
    # name: (key colour, glyph)
    "mute_alerts": ((0xC6, 0x3B, 0x3B), "bell_off"),
    "unmute_alerts": ((0x2E, 0x9E, 0x5B), "bell"),
    "toggle_alerts": ((0x3A, 0x6E, 0xC8), "toggle"),
    "skip_alert": ((0x8E, 0x4F, 0xC4), "skip"),
    "pause_alerts": ((0xD8, 0x8A, 0x1E), "pause"),
    "resume_alerts": ((0x1E, 0x9A, 0xA8), "play"),
    "increment_counter": ((0x4A, 0x4A, 0x58), "plus"),
}


def png(path, size, pixel):
    rows = bytearray()
    for y in range(size):
        rows.append(0)
        for x in range(size):
            rows.extend(pixel((x + 0.5) / size, (y + 0.5) / size))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)


def glyph(kind, u, v):
    """True where the glyph covers the unit-square point (u, v)."""
    dx, dy = u - 0.5, v - 0.5
    if kind in ("bell", "bell_off"):
        body = abs(dx) < 0.12 + 0.5 * max(0.0, v - 0.25) * 0.5 and 0.25 < v < 0.68
        clapper = math.hypot(dx, v - 0.74) < 0.06
        hit = body or clapper
        if kind == "bell_off" and abs((u - v)) < 0.06:
            return True
        return hit
    if kind == "toggle":
        track = abs(dy) < 0.14 and 0.2 < u < 0.8
        knob = math.hypot(u - 0.64, dy) < 0.12
        return track and not knob or math.hypot(u - 0.64, dy) < 0.09
    if kind == "skip":
        tri = 0.25 < u < 0.6 and abs(dy) < 0.25 * (0.6 - u) / 0.35
        bar = 0.64 < u < 0.72 and abs(dy) < 0.25
        return tri or bar
    if kind == "pause":
        return abs(dy) < 0.25 and (0.3 < u < 0.43 or 0.57 < u < 0.7)
    if kind == "play":
        return 0.3 < u < 0.72 and abs(dy) < 0.28 * (0.72 - u) / 0.42
    if kind == "plus":
        return (abs(dx) < 0.07 and abs(dy) < 0.28) or (abs(dy) < 0.07 and abs(dx) < 0.28)
    return False


def icon_pixel(kind):
    return lambda u, v: (255, 255, 255, 255) if glyph(kind, u, v) else (0, 0, 0, 0)


def key_pixel(colour, kind):
    def pixel(u, v):
        if glyph(kind, u, v):
            return (255, 255, 255, 255)
        shade = 1.0 - 0.25 * v
        return tuple(int(c * shade) for c in colour) + (255,)
    return pixel


def mark_pixel(u, v):
    # The plug-in's mark: a ring with a dot, in the program's teal.
    r = math.hypot(u - 0.5, v - 0.5)
    if 0.3 < r < 0.42 or r < 0.12:
        return (0x1E, 0x9A, 0xA8, 255)
    return (0, 0, 0, 0)


def main():
    for name, (colour, kind) in ACTIONS.items():
        png(OUT / "actions" / f"{name}.png", 20, icon_pixel(kind))
        png(OUT / "actions" / f"{name}@2x.png", 40, icon_pixel(kind))
        png(OUT / "keys" / f"{name}.png", 72, key_pixel(colour, kind))
        png(OUT / "keys" / f"{name}@2x.png", 144, key_pixel(colour, kind))
    png(OUT / "plugin.png", 256, mark_pixel)
    png(OUT / "plugin@2x.png", 512, mark_pixel)
    png(OUT / "category.png", 28, mark_pixel)
    png(OUT / "category@2x.png", 56, mark_pixel)


if __name__ == "__main__":
    main()
