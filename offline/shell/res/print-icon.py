#!/usr/bin/env python3
"""Writes print.ico, the print button's printer: 16 x 16 drawn below, and 32 x 32 as the same drawing doubled.

Run from this folder: python3 print-icon.py
"""
import struct

# One character per pixel: '.' transparent, the others colours of PALETTE.
PRINTER = [
    "................",
    "....kkkkkkkk....",
    "....kwwwwwwk....",
    "....kwwwwwwk....",
    "....kwwwwwwk....",
    ".kkkkkkkkkkkkkk.",
    "kllllllllllllllk",
    "kllllllllllllglk",
    "kllllllllllllllk",
    "kddddddddddddddk",
    "kdddkkkkkkkkdddk",
    ".kkkkwwwwwwkkkk.",
    "....kwbbbbwk....",
    "....kwwwwwwk....",
    "....kwbbbwwk....",
    "....kkkkkkkk....",
]

PALETTE = {  # (red, green, blue)
    "k": (64, 64, 64),      # outline
    "w": (255, 255, 255),   # paper
    "l": (200, 200, 200),   # the printer's top
    "d": (150, 150, 150),   # its front
    "g": (0, 170, 0),       # the lamp
    "b": (40, 70, 160),     # printed lines
}


def image(rows, scale):
    size = len(rows) * scale
    pixels = bytearray()
    mask = bytearray()
    stride = ((size + 31) // 32) * 4
    # Bottom row first, as the bitmap inside an icon is stored.
    for y in reversed(range(size)):
        row = rows[y // scale]
        bits = 0
        line = bytearray()
        for x in range(size):
            c = row[x // scale]
            if c == ".":
                pixels += bytes((0, 0, 0, 0))
                bits = (bits << 1) | 1
            else:
                r, g, b = PALETTE[c]
                pixels += bytes((b, g, r, 255))
                bits <<= 1
            if x % 8 == 7:
                line.append(bits)
                bits = 0
        mask += line + bytes(stride - len(line))
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return size, header + bytes(pixels) + bytes(mask)


def main():
    images = [image(PRINTER, 1), image(PRINTER, 2)]
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, body in images:
        data += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(body), offset)
        offset += len(body)
    for _, body in images:
        data += body
    with open("print.ico", "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
