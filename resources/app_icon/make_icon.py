#!/usr/bin/env python3
"""Draws the application icon from simple shapes and writes it as an 8-bit
RGBA PNG: a rounded blue panel standing for a stage screen, a white letter K
built from three strokes, and an amber spotlight dot. Run it again after
changing a shape; the build embeds the PNG it writes.

Usage: make_icon.py <out.png> [size]
"""

import math
import struct
import sys
import zlib

SAMPLES = 4  # per axis, for smooth edges


def rounded_rect(px, py, cx, cy, hw, hh, r):
    qx = abs(px - cx) - (hw - r)
    qy = abs(py - cy) - (hh - r)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - r


def capsule(px, py, ax, ay, bx, by, r):
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = min(max(t, 0.0), 1.0)
    return math.hypot(px - ax - t * dx, py - ay - t * dy) - r


def circle(px, py, cx, cy, r):
    return math.hypot(px - cx, py - cy) - r


def over(dst, src):
    """src over dst, both straight RGBA floats 0..1."""
    sa = src[3]
    da = dst[3] * (1.0 - sa)
    a = sa + da
    if a <= 0.0:
        return (0.0, 0.0, 0.0, 0.0)
    return tuple((src[i] * sa + dst[i] * da) / a for i in range(3)) + (a,)


def shade(u, v):
    """Colour of the point (u, v) in unit coordinates, y down."""
    colour = (0.0, 0.0, 0.0, 0.0)
    # Panel: a vertical gradient from teal blue to deep indigo.
    if rounded_rect(u, v, 0.5, 0.5, 0.46, 0.46, 0.16) <= 0.0:
        colour = (0.10 + 0.06 * (1 - v), 0.36 + 0.22 * (1 - v), 0.62 + 0.20 * (1 - v), 1.0)
        # A lighter rim just inside the edge.
        if rounded_rect(u, v, 0.5, 0.5, 0.46, 0.46, 0.16) > -0.025:
            colour = over(colour, (0.55, 0.80, 0.95, 0.55))
    # The letter: a stem and two arms meeting left of centre.
    white = (0.97, 0.98, 1.0, 1.0)
    stroke = 0.062
    if (capsule(u, v, 0.33, 0.24, 0.33, 0.76, stroke) <= 0.0
            or capsule(u, v, 0.37, 0.53, 0.64, 0.25, stroke) <= 0.0
            or capsule(u, v, 0.44, 0.47, 0.66, 0.76, stroke) <= 0.0):
        colour = over(colour, white)
    # The spotlight: an amber dot with a soft halo, top right.
    d = circle(u, v, 0.785, 0.235, 0.068)
    if d <= 0.0:
        colour = over(colour, (1.0, 0.72, 0.18, 1.0))
    elif d < 0.04 and colour[3] > 0.0:
        colour = over(colour, (1.0, 0.80, 0.35, 0.45 * (1.0 - d / 0.04)))
    return colour


def render(size):
    rows = []
    for y in range(size):
        row = bytearray([0])  # filter type None
        for x in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    u = (x + (sx + 0.5) / SAMPLES) / size
                    v = (y + (sy + 0.5) / SAMPLES) / size
                    r, g, b, a = shade(u, v)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SAMPLES * SAMPLES
            a = acc[3] / n
            if a > 0.0:
                pixel = [acc[i] / acc[3] for i in range(3)] + [a]
            else:
                pixel = [0.0, 0.0, 0.0, 0.0]
            row.extend(int(round(min(max(c, 0.0), 1.0) * 255)) for c in pixel)
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, size, pixels):
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    dpi = struct.pack(">IIB", 3780, 3780, 1)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", header))
        out.write(chunk(b"pHYs", dpi))
        out.write(chunk(b"IDAT", zlib.compress(pixels, 9)))
        out.write(chunk(b"IEND", b""))


def main():
    path = sys.argv[1]
    size = int(sys.argv[2]) if len(sys.argv) > 2 else 256
    write_png(path, size, render(size))


if __name__ == "__main__":
    main()
