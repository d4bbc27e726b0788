#!/usr/bin/env python3
"""Writes the pictures of the stand-in resource library and the KavorOffline module's own pictures.

icons/NN.ico (NN = 1 to 45): 16 x 16 and 32 x 32, the number in white digits on a coloured square, so a
screenshot or a pixel test can tell which icon it sees. Also ../../offline/shell/res/uictrl.bmp (toolbox
bitmap) and print.ico (the print button). Run it again after changing a picture; the outputs are committed.
"""
import os
import struct

DIGITS = {
    '0': ["111", "101", "101", "101", "111"], '1': ["010", "110", "010", "010", "111"],
    '2': ["111", "001", "111", "100", "111"], '3': ["111", "001", "111", "001", "111"],
    '4': ["101", "101", "111", "001", "001"], '5': ["111", "100", "111", "001", "111"],
    '6': ["111", "100", "111", "101", "111"], '7': ["111", "001", "010", "010", "010"],
    '8': ["111", "101", "111", "101", "111"], '9': ["111", "101", "111", "001", "111"],
}


def number_picture(number, size):
    """Rows of (r, g, b, a), top first."""
    hue = (number * 47) % 256
    background = (hue, 255 - hue, (hue * 3) % 256, 255)
    pixels = [[background for _ in range(size)] for _ in range(size)]
    text = str(number)
    scale = 2 if size == 16 else 4
    width = len(text) * 3 * scale + (len(text) - 1) * (scale // 2)
    x0 = (size - width) // 2
    y0 = (size - 5 * scale) // 2
    for i, ch in enumerate(text):
        for row, bits in enumerate(DIGITS[ch]):
            for col, bit in enumerate(bits):
                if bit == '1':
                    for dy in range(scale):
                        for dx in range(scale):
                            x = x0 + i * (3 * scale + scale // 2) + col * scale + dx
                            pixels[y0 + row * scale + dy][x] = (255, 255, 255, 255)
    return pixels


def dib(pixels):
    size = len(pixels)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = b''.join(struct.pack('BBBB', b, g, r, a) for row in reversed(pixels) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    return header + xor + b'\0' * (mask_row * size)


def icon_file(pictures):
    images = [dib(p) for p in pictures]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for p, data in zip(pictures, images):
        size = len(p)
        out += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b''.join(images)


def bitmap_file(pixels):
    size = len(pixels)
    row = size * 3
    pad = (4 - row % 4) % 4
    body = b''.join(b''.join(struct.pack('BBB', b, g, r) for (r, g, b, a) in line) + b'\0' * pad
                    for line in reversed(pixels))
    info = struct.pack('<IiiHHIIiiII', 40, size, size, 1, 24, 0, len(body), 0, 0, 0, 0)
    return struct.pack('<2sIHHI', b'BM', 14 + 40 + len(body), 0, 0, 54) + info + body


def printer_picture(size):
    s = size // 16
    white, grey, dark, clear = (255, 255, 255, 255), (160, 160, 160, 255), (64, 64, 64, 255), (0, 0, 0, 0)
    pixels = [[clear for _ in range(size)] for _ in range(size)]
    def box(x0, y0, x1, y1, colour):
        for y in range(y0 * s, y1 * s):
            for x in range(x0 * s, x1 * s):
                pixels[y][x] = colour
    box(4, 1, 12, 6, white)
    box(1, 6, 15, 12, grey)
    box(1, 11, 15, 12, dark)
    box(4, 10, 12, 15, white)
    return pixels


here = os.path.dirname(os.path.abspath(__file__))
os.makedirs(os.path.join(here, 'icons'), exist_ok=True)
for n in range(1, 46):
    with open(os.path.join(here, 'icons', '%d.ico' % n), 'wb') as f:
        f.write(icon_file([number_picture(n, 16), number_picture(n, 32)]))
res = os.path.join(here, '..', '..', 'offline', 'shell', 'res')
os.makedirs(res, exist_ok=True)
with open(os.path.join(res, 'print.ico'), 'wb') as f:
    f.write(icon_file([printer_picture(16), printer_picture(32)]))
with open(os.path.join(res, 'uictrl.bmp'), 'wb') as f:
    toolbox = printer_picture(16)
    f.write(bitmap_file([[(192, 192, 192, 255) if a == 0 else (r, g, b, a) for (r, g, b, a) in line]
                         for line in toolbox]))
