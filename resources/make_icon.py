#!/usr/bin/env python3
"""Draws wav16.ico, the icon of wav16.exe: a white sound wave on a blue
rounded square, at 16, 24, 32 and 48 pixels (32-bit bitmaps with alpha) and
at 256 pixels (PNG, as Windows expects that size). Needs nothing beyond
Python itself, and writes the same bytes on every run:

    python3 resources/make_icon.py resources/wav16.ico
"""
import math
import struct
import sys
import zlib

BITMAP_SIZES = (16, 24, 32, 48)
PNG_SIZE = 256
SUPERSAMPLE = 4  # samples per pixel along each axis, for smooth edges

BACKGROUND_TOP = (0x2b, 0x6c, 0xd8)
BACKGROUND_BOTTOM = (0x17, 0x3f, 0x8f)
WAVE = (0xff, 0xff, 0xff)


def coverage(size, fx, fy):
    """Where the point (fx, fy), in units of the icon's side, lies:
    0 outside, 1 on the square, 2 on the wave."""
    margin = 1.0 / 32
    radius = 0.18
    # The rounded square.
    lo, hi = margin, 1.0 - margin
    cx = min(max(fx, lo + radius), hi - radius)
    cy = min(max(fy, lo + radius), hi - radius)
    if fx < lo or fx > hi or fy < lo or fy > hi:
        return 0
    if (fx - cx) ** 2 + (fy - cy) ** 2 > radius ** 2:
        return 0
    # One and a half periods of a sine wave across the middle; thicker on
    # small sizes so that it stays visible at 16 pixels. The distance is
    # measured to the nearest point of the curve, so that the stroke keeps
    # its width on the slopes and at the peaks.
    left, right = 0.2, 0.8
    amplitude = 0.2
    thickness = max(0.05, 1.4 / size)
    if left - thickness <= fx <= right + thickness and abs(fy - 0.5) <= amplitude + thickness:
        steps = 16
        for i in range(steps + 1):
            px = min(max(fx - thickness + 2 * thickness * i / steps, left), right)
            py = 0.5 - amplitude * math.sin((px - left) / (right - left) * 3 * math.pi)
            if (fx - px) ** 2 + (fy - py) ** 2 <= thickness ** 2:
                return 2
    return 1


def draw(size):
    """Rows of (r, g, b, a) from the top."""
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            counts = [0, 0, 0]
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    fx = (x + (sx + 0.5) / SUPERSAMPLE) / size
                    fy = (y + (sy + 0.5) / SUPERSAMPLE) / size
                    counts[coverage(size, fx, fy)] += 1
            inside = counts[1] + counts[2]
            if inside == 0:
                row.append((0, 0, 0, 0))
                continue
            t = y / max(size - 1, 1)
            back = [round(a + (b - a) * t) for a, b in zip(BACKGROUND_TOP, BACKGROUND_BOTTOM)]
            w = counts[2] / inside
            rgb = [round(b + (f - b) * w) for b, f in zip(back, WAVE)]
            alpha = round(255 * inside / (SUPERSAMPLE * SUPERSAMPLE))
            row.append((rgb[0], rgb[1], rgb[2], alpha))
        rows.append(row)
    return rows


def bitmap_entry(size):
    """A 32-bit DIB as an icon holds it: header, pixels bottom-up in BGRA,
    then the 1-bit AND mask (set where the pixel is transparent)."""
    rows = draw(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row_bytes = (size + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_row_bytes)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + bytes(mask)


def png_entry(size):
    rows = draw(size)
    raw = b"".join(b"\x00" + bytes(c for pixel in row for c in pixel) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_icon.py OUTPUT.ico")
    images = [(s, bitmap_entry(s)) for s in BITMAP_SIZES] + [(PNG_SIZE, png_entry(PNG_SIZE))]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = b""
    for size, data in images:
        side = size if size < 256 else 0  # 0 stands for 256
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(sys.argv[1], "wb") as out:
        out.write(directory + entries + b"".join(data for _, data in images))


if __name__ == "__main__":
    main()
