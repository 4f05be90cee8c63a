"""The table of test pictures shared by the layout cross-check and the size
benchmark: each a black-and-white 24-bit BMP written from rows of 0/1."""

import random
import struct

# A 5 x 7 font for the text-like picture.
_FONT = {
    "P": ["1110", "1001", "1001", "1110", "1000", "1000", "1000"],
    "I": ["111", "010", "010", "010", "010", "010", "111"],
    "X": ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
    "O": ["0110", "1001", "1001", "1001", "1001", "1001", "0110"],
    "R": ["1110", "1001", "1001", "1110", "1010", "1001", "1001"],
    "A": ["0110", "1001", "1001", "1111", "1001", "1001", "1001"],
    "N": ["1001", "1101", "1101", "1011", "1011", "1001", "1001"],
    "8": ["0110", "1001", "1001", "0110", "1001", "1001", "0110"],
    " ": ["00", "00", "00", "00", "00", "00", "00"],
}


def _text(line, scale=3, margin=2):
    glyphs = [_FONT[c] for c in line]
    rows = []
    for r in range(7):
        row = [0] * margin
        for g in glyphs:
            row += [int(b) for b in g[r]] + [0]
        rows.append(row + [0] * margin)
    width = len(rows[0])
    big = [[0] * (width * scale) for _ in range(margin)]
    for row in rows:
        wide = [v for v in row for _ in range(scale)]
        big += [list(wide) for _ in range(scale)]
    big += [[0] * (width * scale) for _ in range(margin)]
    return big


def _rings(size=61):
    # Concentric square rings: holes in holes in holes.
    c = size // 2
    return [[1 if max(abs(x - c), abs(y - c)) % 6 < 3 else 0 for x in range(size)]
            for y in range(size)]


def _comb(width=301, height=120):
    # One shape with a long outline: a spine along the bottom and a tooth on
    # every other column. Its polygon needs thousands of points.
    return [[1 if (y == height - 1 or x % 2 == 0) else 0 for x in range(width)]
            for y in range(height)]


def _zigzag(width=12000):
    # A band whose top edge steps up and down at every column: traced
    # polygons of about 12000 points at the largest budget, past what one
    # GDSII boundary holds.
    return [[x % 2 for x in range(width)], [1] * width]


def pictures():
    """name -> rows (top row first), 1 = black."""
    rnd = random.Random(9)
    return {
        "solid": [[1] * 40 for _ in range(30)],
        "rings": _rings(),
        "checkerboard": [[(x + y) % 2 for x in range(32)] for y in range(32)],
        "text": _text("PIXORAN 8"),
        "noise": [[1 if rnd.random() < 0.5 else 0 for _ in range(128)] for _ in range(128)],
        "comb": _comb(),
        "zigzag": _zigzag(),
        "one": [[1]],
        "empty": [[0] * 16 for _ in range(16)],
    }


def write_bmp(path, rows):
    height = len(rows)
    width = len(rows[0])
    stride = (3 * width + 3) // 4 * 4
    data = bytearray()
    for row in reversed(rows):  # bottom-up
        line = bytearray()
        for v in row:
            line += b"\x00\x00\x00" if v else b"\xff\xff\xff"
        data += line + b"\x00" * (stride - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)
