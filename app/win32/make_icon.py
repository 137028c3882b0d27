#!/usr/bin/env python3
"""Writes the tool's application icon (ZRKQConfirmConnect.ico): a blue rounded square
with a white check mark, drawn at 16, 32 and 48 pixels as 32-bit images with alpha.

Usage: make_icon.py OUT.ico

The drawing is plain arithmetic, so the same script always writes the same bytes.
"""
import math
import struct
import sys

SIZES = (16, 32, 48)
BLUE = (0x1F, 0x5F, 0xAF)
WHITE = (0xFF, 0xFF, 0xFF)
# The check mark as a polyline in a unit square (y downwards), and its stroke width.
CHECK = ((0.27, 0.52), (0.44, 0.69), (0.74, 0.33))
STROKE = 0.11


def coverage(distance, pixel):
    """Anti-aliased coverage of a pixel whose centre is `distance` inside a shape edge."""
    return min(1.0, max(0.0, distance / pixel + 0.5))


def rounded_square_inside(x, y):
    """Signed distance inside the rounded square (margin 0.03, corner radius 0.2)."""
    margin, radius = 0.03, 0.2
    half = 0.5 - margin
    qx = abs(x - 0.5) - (half - radius)
    qy = abs(y - 0.5) - (half - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - radius
    return -outside


def check_inside(x, y):
    """Signed distance inside the stroked check mark."""
    best = float("inf")
    for (ax, ay), (bx, by) in zip(CHECK, CHECK[1:]):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        best = min(best, math.hypot(x - (ax + t * dx), y - (ay + t * dy)))
    return STROKE / 2 - best


def image(size):
    """One icon image: BITMAPINFOHEADER, BGRA rows bottom-up, then the AND mask."""
    pixel = 1.0 / size
    rows = []
    mask_rows = []
    for row in range(size - 1, -1, -1):  # bottom-up
        y = (row + 0.5) * pixel
        pixels = bytearray()
        mask = 0
        for column in range(size):
            x = (column + 0.5) * pixel
            alpha = coverage(rounded_square_inside(x, y), pixel)
            white = coverage(check_inside(x, y), pixel)
            colour = [round(b + (w - b) * white) for b, w in zip(BLUE, WHITE)]
            a = round(255 * alpha)
            pixels += bytes((colour[2], colour[1], colour[0], a))
            mask = (mask << 1) | (1 if a == 0 else 0)
        rows.append(bytes(pixels))
        mask_bytes = mask.to_bytes((size + 7) // 8, "big")
        mask_rows.append(mask_bytes + b"\0" * (-len(mask_bytes) % 4))
    xor = b"".join(rows)
    and_mask = b"".join(mask_rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, len(xor) + len(and_mask), 0, 0, 0, 0)
    return header + xor + and_mask


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_icon.py OUT.ico")
    images = [image(size) for size in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = len(out) + 16 * len(images)
    for size, data in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
