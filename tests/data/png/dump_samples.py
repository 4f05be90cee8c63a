#!/usr/bin/env python3
"""Writes the stored samples of non-interlaced PNG files as raw RGBA bytes.

An independent reference for the PNG reader tests: this decoder knows only the
file format (chunks, inflate, the five row filters) and applies no gamma and no
blending. Each output pixel is four bytes R, G, B, A as stored: 16-bit samples
give their high byte, grey samples below 8 bits are scaled to 0..255
(v * 255 / (2^depth - 1)), palette indices are resolved, and A is the alpha
channel, the palette's tRNS entry, or 255. A single transparent grey or RGB
colour is not marked (A stays 255).

Usage: dump_samples.py OUT_DIR FILE.png...   (writes OUT_DIR/<name>.rgba)
"""
import os
import struct
import sys
import zlib

CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def chunks(data):
    pos = 8
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        yield kind, data[pos + 8:pos + 8 + length]
        pos += 12 + length


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode(path):
    data = open(path, "rb").read()
    idat = b""
    palette, trns = [], b""
    for kind, body in chunks(data):
        if kind == b"IHDR":
            width, height, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"tRNS":
            trns = body
        elif kind == b"IDAT":
            idat += body
    assert interlace == 0, "interlaced files are not handled here"
    raw = zlib.decompress(idat)
    bpp_bits = CHANNELS[ctype] * depth
    stride = (width * bpp_bits + 7) // 8
    bpp = max(1, bpp_bits // 8)
    prev = bytearray(stride)
    out = bytearray()
    pos = 0
    for _ in range(height):
        ftype = raw[pos]
        line = bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            line[i] = (line[i] + (0, a, b, (a + b) // 2, paeth(a, b, c))[ftype]) & 255
        prev = line
        # Samples of the row, as integers.
        if depth < 8:
            bits = "".join(format(byte, "08b") for byte in line)
            samples = [int(bits[i * depth:(i + 1) * depth], 2) for i in range(width)]
        elif depth == 8:
            samples = list(line)
        else:
            samples = [line[i] for i in range(0, len(line), 2)]   # high bytes
        n = CHANNELS[ctype]
        for x in range(width):
            s = samples[x * n:(x + 1) * n]
            if ctype == 3:
                r, g, bl = palette[s[0]] if s[0] < len(palette) else (0, 0, 0)
                alpha = trns[s[0]] if s[0] < len(trns) else 255
                out += bytes((r, g, bl, alpha))
            elif ctype in (0, 4):
                v = s[0] * 255 // ((1 << depth) - 1) if depth < 8 else s[0]
                out += bytes((v, v, v, s[1] if ctype == 4 else 255))
            else:
                out += bytes((s[0], s[1], s[2], s[3] if ctype == 6 else 255))
    return out


def main():
    out_dir = sys.argv[1]
    for path in sys.argv[2:]:
        name = os.path.splitext(os.path.basename(path))[0]
        with open(os.path.join(out_dir, name + ".rgba"), "wb") as f:
            f.write(decode(path))


if __name__ == "__main__":
    main()
