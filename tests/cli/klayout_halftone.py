#!/usr/bin/env python3
"""Halftone dots read back by KLayout: the area each grey step gets.

Grey wedges of 256 steps, each step a row of 256 cells of 1 um (one pixel
of 1000 nm a cell, or four of 250 nm), are converted with --halftone; the
target of every step is worked out here from the definition (the darkness
(255 - v') / 255 of the dithers' brightness v', a curve's target, a round
dot that does not fit filling its cell), and KLayout measures the area the
file covers within each step's strip: it must be within 0.5 % of the
target. KLayout also checks that no two dots overlap and that every dot
lies within its cell (on the hex grid, odd cell rows shifted half a cell).

Usage: klayout_halftone.py PIXORAN_CONVERT WORK_FOLDER
Exit status 77 (a skipped test) when KLayout is not installed.
"""

import math
import os
import subprocess
import sys

from klayout_layers import write_bmp24
import klayout_run


def wedge(cell):
    """Step v (0..255) is cell row v from the top: 256 cells of cell x cell pixels."""
    return [[(y // cell,) * 3] * (256 * cell) for y in range(256 * cell)]


def shifted(v, threshold, invert):
    v = min(255, max(0, v + 127 - threshold))
    return 255 - v if invert else v


def round_dots(v, hex_grid):
    """The share of step v's strip that round dots cover: a circle of area d
    that does not fit its cell (diameter above the cell's edge) fills it. On
    the hex grid odd rows have 255 whole cells and two half cells, one at
    each end, in which a circle fits up to half the width."""
    d = (255 - v) / 255
    whole = 1.0 if d > math.pi / 4 else d
    if not (hex_grid and v % 2 == 1):
        return whole
    half = 1.0 if d > math.pi / 8 else d
    return (255 * whole + half) / 256


def main():
    convert, work = sys.argv[1], sys.argv[2]
    klayout = klayout_run.start(work)
    if klayout is None:
        return klayout_run.SKIPPED
    for cell in (1, 4):
        write_bmp24(os.path.join(work, "wedge%d.bmp" % cell), wedge(cell))
    curve_path = os.path.join(work, "curve.txt")
    with open(curve_path, "w", encoding="utf-8") as f:
        f.write("0 0.05\n100 0.6\n255 0.95\n")

    def curve(b):
        return 0.05 + 0.55 * b / 100 if b <= 100 else 0.6 + 0.35 * (b - 100) / 155

    # name, extension, cell pixels, options, step -> target area fraction
    cases = [
        ("square-gds", "gds", 1, [], lambda v: (255 - v) / 255),
        ("square-cif", "cif", 1, [], lambda v: (255 - v) / 255),
        ("hex-oas", "oas", 1, ["--grid", "hex"], lambda v: (255 - v) / 255),
        ("cells-of-four-hex", "gds", 4, ["--grid", "hex"], lambda v: (255 - v) / 255),
        ("circle-gds", "gds", 1, ["--dot", "circle"], lambda v: round_dots(v, False)),
        ("circle-hex-oas", "oas", 4, ["--dot", "circle", "--grid", "hex"],
         lambda v: round_dots(v, True)),
        ("threshold-invert", "gds", 1, ["--threshold", "100", "--invert"],
         lambda v: (255 - shifted(v, 100, True)) / 255),
        ("curve", "oas", 1, ["--curve", curve_path], lambda v: curve(v)),
    ]
    checks, failures = [], []
    for name, extension, cell, options, target in cases:
        output = os.path.join(work, "%s.%s" % (name, extension))
        pixel_nm = 1000 // cell
        command = [convert, "--quiet", "--halftone", str(cell), "--pixel-nm", str(pixel_nm),
                   *options, os.path.join(work, "wedge%d.bmp" % cell), output]
        done = subprocess.run(command, capture_output=True, text=True)
        if done.returncode != 0:
            failures.append("%s: exit %d: %s" % (" ".join(command), done.returncode,
                                                  done.stderr.strip()))
            continue
        checks.append({"file": output, "steps": 256, "cell_nm": 1000,
                       "hex": "hex" in options,
                       "targets": [target(v) for v in range(256)]})

    return klayout_run.finish(klayout, "klayout_halftone_check.py", checks, failures, work)


if __name__ == "__main__":
    sys.exit(main())
