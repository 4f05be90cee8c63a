#!/usr/bin/env python3
"""Writes an 8-bit bitmap of random black and white pixels, the worst case for
the size of a CIF file (a box for every run of one or two pixels):
make_noise_picture.py WIDTH HEIGHT OUT.bmp"""
import random
import struct
import sys


def main():
    width, height, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    stride = (width + 3) & ~3
    random.seed(7)
    # Palette entry 0 is black, 1 white; each random byte's low bit picks one.
    low_bit = bytes(i & 1 for i in range(256))
    size = 54 + 8 + stride * height
    with open(path, "wb") as out:
        out.write(b"BM" + struct.pack("<IHHI", size, 0, 0, 54 + 8))
        out.write(struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, stride * height, 2835, 2835, 2, 0))
        out.write(b"\0\0\0\0\xff\xff\xff\0")
        padding = b"\0" * (stride - width)
        for _ in range(height):
            out.write(random.randbytes(width).translate(low_bit) + padding)


if __name__ == "__main__":
    main()
