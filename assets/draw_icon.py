#!/usr/bin/env python3
"""Draws the program's icon, vexlo-tool.png (256 x 256, RGBA), from shapes: a blue rounded
square with a white "V" over a chip's pins. The build scales it to the icon's sizes.
Run again only to change the picture:  python3 assets/draw_icon.py assets/vexlo-tool.png"""
import math
import struct
import sys
import zlib

N = 256
SS = 4  # samples per pixel side, for smooth edges


def inside(x, y):
    """The colour (r, g, b, a) at point x, y in 0..256, or None where it is transparent."""
    # Rounded square, corner radius 44, 8 px margin.
    m, r = 8.0, 44.0
    cx = min(max(x, m + r), N - m - r)
    cy = min(max(y, m + r), N - m - r)
    if (x - cx) ** 2 + (y - cy) ** 2 > r * r:
        return None
    # Pins: short bars on the left and right edge of an inner chip outline.
    for i in range(4):
        py = 78 + i * 34
        if 40 <= x <= 58 and py <= y <= py + 14 or 198 <= x <= 216 and py <= y <= py + 14:
            return (0x9f, 0xd4, 0xff, 255)
    # The "V": two thick strokes meeting at the bottom.
    def near(ax, ay, bx, by, w):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - (ax + t * dx), y - (ay + t * dy)) <= w

    if near(78, 64, 128, 196, 17) or near(178, 64, 128, 196, 17):
        return (255, 255, 255, 255)
    # Blue, a little lighter towards the top.
    k = y / N
    return (int(0x1e + 0x10 * (1 - k)), int(0x6f + 0x30 * (1 - k)), int(0xc8 + 0x20 * (1 - k)), 255)


def main(path):
    rows = []
    for py in range(N):
        row = bytearray([0])  # filter: none
        for px in range(N):
            acc = [0, 0, 0, 0]
            for sy in range(SS):
                for sx in range(SS):
                    c = inside(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS)
                    if c:
                        for i in range(3):
                            acc[i] += c[i] * c[3]
                        acc[3] += c[3]
            a = acc[3] / (SS * SS)
            rgb = [round(acc[i] / acc[3]) if acc[3] else 0 for i in range(3)]
            row += bytes(rgb + [round(a)])
        rows.append(bytes(row))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", N, N, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(sys.argv[1])
