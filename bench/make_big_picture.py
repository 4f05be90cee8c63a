#!/usr/bin/env python3
"""Writes a large 24-bit bitmap of mask-like shapes (pads, lines, text-like
blocks) for the big-picture runs: make_big_picture.py WIDTH HEIGHT OUT.bmp"""
import struct
import sys


def main():
    width, height, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    stride = (3 * width + 3) & ~3
    dark, light = b"\x28\x1e\x14", b"\xf0\xf0\xf0"
    # A few distinct rows, repeated in bands, keep the script fast while the
    # picture still has runs, holes and edges in both directions.
    def row(pattern):
        pixels = bytearray()
        for x in range(0, width, 64):
            block = pattern[(x // 64) % len(pattern)]
            take = min(64, width - x)
            pixels += b"".join(dark if block[i * len(block) // 64] == "#" else light for i in range(take))
        return bytes(pixels) + b"\0" * (stride - 3 * width)

    patterns = [
        ["#" * 8 + "." * 8, "#.#.#.#.", "....", "########"],
        ["#......#", "#.#.#.#.", "#..#", "#......#"],
        ["########", "........", "#..#", "#.####.#"],
        ["........", "#.#.#.#.", "####", "........"],
    ]
    rows = [row(p) for p in patterns]
    size = 54 + stride * height
    with open(path, "wb") as out:
        out.write(b"BM" + struct.pack("<IHHI", size, 0, 0, 54))
        out.write(struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, stride * height, 2835, 2835, 0, 0))
        for y in range(height):
            out.write(rows[(y // 16) % len(rows)])


if __name__ == "__main__":
    main()
