#!/usr/bin/env python3
"""Writes the BigTIFF fixtures of tests/data/tiff/made (python3 make_bigtiff.py made):
uncompressed strips, little-endian, 64-bit offsets (version 43).

bigtiff_rgb.tif       23 x 17, 8-bit RGB, 5 rows per strip; pixel (x, y) is
                      red 10 x mod 256, green 15 y mod 256, blue x y mod 256.
bigtiff_bilevel.tif   37 x 19, 1 bit, min-is-white, 4 rows per strip; pixel
                      (x, y) is black (bit 1) where (x + y) mod 3 is 0.
tiled_bilevel.tif     the same picture in 16 x 16 tiles (three across, two
                      down, the last ones partly outside the picture).
tiled_grey.tif        23 x 17, 8-bit min-is-black in 16 x 16 tiles; pixel
                      (x, y) is (7 x + 11 y) mod 256.
"""
import os
import struct
import sys

SHORT, LONG, LONG8 = 3, 4, 16


def bigtiff(width, height, rows_per_strip, bits, samples, photometric, row_bytes, row, tile=None):
    strips = []
    if tile is None:
        for first in range(0, height, rows_per_strip):
            strips.append(b"".join(row(y) for y in range(first, min(first + rows_per_strip, height))))
    else:
        # Tiles left to right, top to bottom, each tile x tile pixels, padded
        # with 0 where it reaches past the picture. `row(y)` gives whole rows
        # of the picture; a tile takes its part of them.
        tile_row_bytes = tile * bits * samples // 8
        for top in range(0, height, tile):
            for left in range(0, width, tile):
                data = bytearray()
                for y in range(top, top + tile):
                    line = row(y) if y < height else b""
                    start = left * bits * samples // 8
                    part = line[start:start + tile_row_bytes]
                    data += part.ljust(tile_row_bytes, b"\0")
                strips.append(bytes(data))
    # Header (16 bytes), then the strips, then the directory.
    data = bytearray(b"II" + struct.pack("<HHHQ", 43, 8, 0, 0))
    offsets = []
    for strip in strips:
        offsets.append(len(data))
        data += strip
    if len(data) % 2:
        data.append(0)
    arrays = bytearray()
    entries = []

    def entry(tag, kind, values):
        size = {SHORT: 2, LONG: 4, LONG8: 8}[kind]
        fmt = {SHORT: "H", LONG: "I", LONG8: "Q"}[kind]
        packed = struct.pack("<" + fmt * len(values), *values)
        entries.append((tag, kind, len(values), packed))

    entry(256, LONG, [width])
    entry(257, LONG, [height])
    entry(258, SHORT, [bits] * samples)
    entry(259, SHORT, [1])
    entry(262, SHORT, [photometric])
    if tile is None:
        entry(273, LONG8, offsets)
    entry(277, SHORT, [samples])
    if tile is None:
        entry(278, LONG, [rows_per_strip])
        entry(279, LONG8, [len(s) for s in strips])
    entry(284, SHORT, [1])
    if tile is not None:
        entry(322, LONG, [tile])
        entry(323, LONG, [tile])
        entry(324, LONG8, offsets)
        entry(325, LONG8, [len(s) for s in strips])
    directory = len(data)
    struct.pack_into("<Q", data, 8, directory)
    arrays_at = directory + 8 + 20 * len(entries) + 8
    body = bytearray(struct.pack("<Q", len(entries)))
    for tag, kind, count, packed in entries:
        body += struct.pack("<HHQ", tag, kind, count)
        if len(packed) <= 8:
            body += packed.ljust(8, b"\0")
        else:
            body += struct.pack("<Q", arrays_at + len(arrays))
            arrays += packed
    body += struct.pack("<Q", 0)
    return bytes(data + body + arrays)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "made"
    os.makedirs(folder, exist_ok=True)

    def rgb_row(y):
        return bytes(v for x in range(23) for v in ((10 * x) % 256, (15 * y) % 256, (x * y) % 256))

    with open(os.path.join(folder, "bigtiff_rgb.tif"), "wb") as f:
        f.write(bigtiff(23, 17, 5, 8, 3, 2, 69, rgb_row))

    def bilevel_row(y):
        row = bytearray(5)
        for x in range(37):
            if (x + y) % 3 == 0:
                row[x // 8] |= 0x80 >> (x % 8)
        return bytes(row)

    with open(os.path.join(folder, "bigtiff_bilevel.tif"), "wb") as f:
        f.write(bigtiff(37, 19, 4, 1, 1, 0, 5, bilevel_row))
    with open(os.path.join(folder, "tiled_bilevel.tif"), "wb") as f:
        f.write(bigtiff(37, 19, 0, 1, 1, 0, 5, bilevel_row, tile=16))

    def grey_row(y):
        return bytes((7 * x + 11 * y) % 256 for x in range(23))

    with open(os.path.join(folder, "tiled_grey.tif"), "wb") as f:
        f.write(bigtiff(23, 17, 0, 8, 1, 1, 23, grey_row, tile=16))


if __name__ == "__main__":
    main()
