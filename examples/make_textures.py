#!/usr/bin/env python3
"""Writes the example worlds' texture images: tiles.png (64 x 64 RGB, a two-tone checker
with a grout line) and leaf.png (32 x 32 RGBA, a leaf shape on a transparent ground).

The images are committed beside the worlds; this script only documents how they were
made and lets anyone make them again. It needs nothing beyond Python's standard library.
"""
import struct
import zlib
from pathlib import Path


def png(path, width, height, rows, channels):
    color_type = {3: 2, 4: 6}[channels]
    raw = b"".join(b"\x00" + bytes(row) for row in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, color_type, 0, 0, 0)
    Path(path).write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                           chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def tiles():
    rows = []
    for y in range(64):
        row = []
        for x in range(64):
            if x % 16 == 0 or y % 16 == 0:
                rgb = (90, 90, 84)  # grout
            elif (x // 16 + y // 16) % 2:
                rgb = (196, 120, 72)
            else:
                rgb = (224, 200, 150)
            row.extend(rgb)
        rows.append(row)
    return rows


def leaf():
    rows = []
    for y in range(32):
        row = []
        for x in range(32):
            # An ellipse leaning at 45 degrees, with a darker midrib.
            u, v = (x - 15.5 + y - 15.5) / 22.0, (x - y) / 9.0
            inside = u * u + v * v <= 1.0
            rib = inside and abs(x - y) <= 1
            row.extend((40, 110, 30, 255) if rib else (70, 170, 50, 255) if inside else (0, 0, 0, 0))
        rows.append(row)
    return rows


if __name__ == "__main__":
    here = Path(__file__).resolve().parent
    png(here / "tiles.png", 64, 64, tiles(), 3)
    png(here / "leaf.png", 32, 32, leaf(), 4)
