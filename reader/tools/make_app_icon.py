#!/usr/bin/env python3
"""Draws the window icon: an open book with a bookmark on a rounded square.

Writes a 256 x 256 RGBA PNG (8 bits per channel, not interlaced, one image-data
chunk). Shapes are sampled 4 x 4 times per pixel for smooth edges.
    make_app_icon.py [out.png]   (default: reader/data/app_icon.png)
"""
import os
import struct
import sys
import zlib

SIZE = 256
SUB = 4

ACCENT = (0x0E, 0x6B, 0x5C)
PAGE = (0xF4, 0xF3, 0xEF)
SHADE = (0xD9, 0xD6, 0xCC)
LINE = (0x9C, 0xB8, 0xB0)
RIBBON = (0xE8, 0xB9, 0x3A)


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def polygon(points):
    def inside(x, y):
        odd = False
        n = len(points)
        for i in range(n):
            (xa, ya), (xb, yb) = points[i], points[(i + 1) % n]
            if (ya > y) != (yb > y) and x < xa + (y - ya) * (xb - xa) / (yb - ya):
                odd = not odd
        return odd
    return inside


def bar(x0, y0, x1, y1, thickness):
    """A slanted line of text on a page, from (x0, y0) to (x1, y1)."""
    h = thickness / 2
    return polygon([(x0, y0 - h), (x1, y1 - h), (x1, y1 + h), (x0, y0 + h)])


def shapes():
    out = [(rounded_rect(12, 12, 244, 244, 54), ACCENT)]
    # Two pages rising from the spine, each a little shaded along its lower edge.
    out.append((polygon([(40, 82), (124, 100), (124, 198), (40, 180)]), SHADE))
    out.append((polygon([(132, 100), (216, 82), (216, 180), (132, 198)]), SHADE))
    out.append((polygon([(44, 76), (124, 94), (124, 190), (44, 172)]), PAGE))
    out.append((polygon([(132, 94), (212, 76), (212, 172), (132, 190)]), PAGE))
    for k in range(4):
        dy = 22 * k
        out.append((bar(58, 106 + dy, 112, 118 + dy, 6), LINE))
        if k < 3:
            out.append((bar(144, 118 + dy, 176, 111 + dy, 6), LINE))
    out.append((polygon([(184, 80), (200, 76), (200, 136), (192, 128), (184, 138)]), RIBBON))
    return out


def render():
    drawn = shapes()
    rows = []
    for py in range(SIZE):
        row = bytearray([0])  # filter: none
        for px in range(SIZE):
            acc = [0, 0, 0, 0]
            for sy in range(SUB):
                for sx in range(SUB):
                    x = px + (sx + 0.5) / SUB
                    y = py + (sy + 0.5) / SUB
                    colour = None
                    for inside, c in drawn:
                        if inside(x, y):
                            colour = c
                    if colour is not None:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 1
            n = acc[3]
            if n == 0:
                row += bytes(4)
            else:
                row += bytes([round(acc[0] / n), round(acc[1] / n), round(acc[2] / n), round(255 * n / SUB / SUB)])
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "data", "app_icon.png")
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(render(), 9)) + chunk(b"IEND", b"")
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
