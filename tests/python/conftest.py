"""Helpers of the module's tests: the converter, and CIF and BMP files read back."""
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

CONVERT = os.environ.get("PIXORAN_CONVERT", "pixoran-convert")
DATA = Path(os.environ.get("PIXORAN_TEST_DATA", Path(__file__).parent.parent / "data"))


def converter(*args, env=None):
    """Runs pixoran-convert; returns (exit status, stdout, stderr)."""
    run = subprocess.run([CONVERT, "--quiet", *map(str, args)], capture_output=True, text=True,
                         env=env, timeout=300)
    return run.returncode, run.stdout, run.stderr


def converter_message(*args):
    """The converter's message for a failing run: its first stderr line without the program name."""
    status, _, err = converter(*args)
    assert status != 0, f"the converter accepted {args}"
    first = err.splitlines()[0]
    prefix = "pixoran-convert: "
    assert first.startswith(prefix), err
    return first[len(prefix):]


def read_cif(path, edge=1000):
    """The geometry of a CIF file in grid units, in file order: ("B", x0, y0, x1, y1) for a
    box and ("P", ((x, y), ...)) for a polygon; `edge` is the pixel edge in CIF units."""
    text = Path(path).read_text(encoding="ascii")
    records = []
    for statement in text.split(";"):
        statement = statement.strip()
        if not statement or statement.startswith("("):
            continue
        kind, *numbers = statement.split()
        values = [int(n) for n in numbers] if kind in ("B", "P") else []
        if kind == "B":
            length, width, cx, cy = values
            assert length % edge == 0 and width % edge == 0
            x0, y0 = cx - length // 2, cy - width // 2
            records.append(("B", x0 // edge, y0 // edge, (x0 + length) // edge,
                            (y0 + width) // edge))
        elif kind == "P":
            assert all(v % edge == 0 for v in values)
            points = tuple((values[i] // edge, values[i + 1] // edge)
                           for i in range(0, len(values), 2))
            records.append(("P", points))
    return records


def read_bmp_features(path):
    """The black pixels of the converter's 24-bit bottom-up preview bitmap as an (H, W) bool
    array, row 0 at the top."""
    data = Path(path).read_bytes()
    offset = int.from_bytes(data[10:14], "little")
    width = int.from_bytes(data[18:22], "little", signed=True)
    height = int.from_bytes(data[22:26], "little", signed=True)
    assert int.from_bytes(data[28:30], "little") == 24 and height > 0
    stride = (width * 3 + 3) // 4 * 4
    rows = np.frombuffer(data, np.uint8, count=stride * height, offset=offset)
    pixels = rows.reshape(height, stride)[::-1, : width * 3].reshape(height, width, 3)
    return (pixels == 0).all(axis=2)


@pytest.fixture
def source_date_epoch(monkeypatch):
    """The same GDSII dates for the module and the converter."""
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "1700000000")


def write_bmp(path, rgb):
    """Writes an (H, W, 3) uint8 RGB array as a 24-bit bottom-up bitmap, for the converter."""
    rgb = np.broadcast_to(rgb, rgb.shape[:2] + (3,))
    height, width, _ = rgb.shape
    stride = (width * 3 + 3) // 4 * 4
    rows = np.zeros((height, stride), np.uint8)
    rows[:, : width * 3] = rgb[::-1, :, ::-1].reshape(height, width * 3)
    header = (b"BM" + (54 + rows.size).to_bytes(4, "little") + bytes(4) + (54).to_bytes(4, "little")
              + (40).to_bytes(4, "little") + width.to_bytes(4, "little")
              + height.to_bytes(4, "little") + (1).to_bytes(2, "little")
              + (24).to_bytes(2, "little") + bytes(24))
    Path(path).write_bytes(header + rows.tobytes())


def text_like_mask(height, width, seed=1):
    """A mask like lines of text: strokes of several widths, rings with holes, dots."""
    rng = np.random.default_rng(seed)
    mask = np.zeros((height, width), bool)
    glyph = 24
    for top in range(4, height - glyph, glyph + 8):
        for left in range(4, width - glyph, glyph - 6):
            kind = rng.integers(0, 4)
            block = mask[top: top + glyph, left: left + glyph - 8]
            if kind == 0:  # a ring: a hole the outline reaches by a slit
                block[2:-2, 2:-2] = True
                block[6:-6, 6:-6] = False
            elif kind == 1:  # a stem and a bar
                block[:, 3:7] = True
                block[10:14, :] = True
            elif kind == 2:  # a diagonal staircase
                for i in range(glyph):
                    block[i, i // 2: i // 2 + 4] = True
            else:  # speckle
                block[:] = rng.random(block.shape) < 0.3
    return mask
