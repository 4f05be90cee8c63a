#!/usr/bin/env python3
"""Writes the GIF fixtures of tests/data/gif/made (run from that folder's parent:
python3 make_gifs.py made):

big_screen.gif        a 5000 x 5000 logical screen with one 40 x 30 frame at
                      (1000, 2000): the screen's fill needs no data, so the
                      file is a few hundred bytes. Global table of four colours,
                      background index 1; frame pixel (x, y) has index
                      (x + 2 y) % 4, so index 1 appears inside the frame too.
edge_interlaced.gif   a 64 x 48 screen with an interlaced 40 x 30 frame at
                      (40, 30), cut by the screen's right and bottom edges;
                      transparent index 3 (a graphic control extension), frame
                      pixel (x, y) has index (x * y + x) % 4.
"""
import os
import struct
import sys


def lzw(indices, min_code_size):
    """GIF LZW: variable-width codes, least significant bit first."""
    clear = 1 << min_code_size
    end = clear + 1
    table = {bytes([i]): i for i in range(clear)}
    next_code = end + 1
    width = min_code_size + 1
    out = bytearray()
    bits = 0
    nbits = 0

    def put(code):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    put(clear)
    current = b""
    for index in indices:
        candidate = current + bytes([index])
        if candidate in table:
            current = candidate
            continue
        put(table[current])
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            put(clear)
            table = {bytes([i]): i for i in range(clear)}
            next_code = end + 1
            width = min_code_size + 1
        current = bytes([index])
    if current:
        put(table[current])
    put(end)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def gif(screen, colours, background, frame, indices, interlaced=False, transparent=None):
    sw, sh = screen
    left, top, fw, fh = frame
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", sw, sh, 0x80 | 0x01, background, 0)  # 4-entry global table
    for r, g, b in colours:
        out += bytes([r, g, b])
    if transparent is not None:
        out += bytes([0x21, 0xF9, 4, 0x01, 0, 0, transparent, 0])
    out += b"\x2C" + struct.pack("<HHHHB", left, top, fw, fh, 0x40 if interlaced else 0)
    rows = list(range(fh))
    if interlaced:
        rows = (list(range(0, fh, 8)) + list(range(4, fh, 8)) + list(range(2, fh, 4)) +
                list(range(1, fh, 2)))
    stream = [indices(x, y) for y in rows for x in range(fw)]
    out += bytes([2]) + sub_blocks(lzw(stream, 2))
    out += b";"
    return bytes(out)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "made"
    os.makedirs(folder, exist_ok=True)
    colours = [(0, 0, 0), (200, 220, 240), (255, 255, 255), (90, 30, 10)]
    with open(os.path.join(folder, "big_screen.gif"), "wb") as f:
        f.write(gif((5000, 5000), colours, 1, (1000, 2000, 40, 30), lambda x, y: (x + 2 * y) % 4))
    with open(os.path.join(folder, "edge_interlaced.gif"), "wb") as f:
        f.write(gif((64, 48), colours, 2, (40, 30, 40, 30), lambda x, y: (x * y + x) % 4,
                    interlaced=True, transparent=3))


if __name__ == "__main__":
    main()
