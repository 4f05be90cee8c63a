#!/usr/bin/env python3
"""Halftone dots under design rules, checked by KLayout's own DRC functions.

Pictures (a grey wedge, blocky noise, a photograph-like gradient with
detail) are converted with --halftone, --min-width-nm W and --min-space-nm
S, square and round dots on square and hex grids, and KLayout merges every
file's dots and runs its width, space, notch and isolation checks on them:
none may report anything. On the wedge (256 steps, each a cell row of 256
cells of 1 um at 1 nm) the area written over every 8 consecutive steps must
be within 1 % of the darkness the picture asks for there, whatever the
rules took or gave along the way.

Usage: klayout_halftone_rules.py PIXORAN_CONVERT WORK_FOLDER
Exit status 77 (a skipped test) when KLayout is not installed.
"""

import math
import os
import random
import subprocess
import sys

from klayout_layers import write_bmp24
import klayout_run


def grey(rows):
    return [[(v,) * 3 for v in row] for row in rows]


def wedge():
    """Step v (0..255) is pixel row v from the top, 256 pixels wide."""
    return [[v] * 256 for v in range(256)]


def noise(width, height, block, seed):
    """Random greys in blocks of block x block pixels, not aligned to the cells."""
    rng = random.Random(seed)
    values = {}
    return [[values.setdefault((x // block, y // block), rng.randrange(256))
             for x in range(width)] for y in range(height)]


def photo(width, height):
    """A smooth radial gradient with ripples and a dark and a light disc."""
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            r = math.hypot(x - 0.4 * width, y - 0.6 * height) / max(width, height)
            v = 128 + 110 * math.cos(5 * r) + 15 * math.sin(x / 3.0) * math.cos(y / 5.0)
            if math.hypot(x - 0.75 * width, y - 0.25 * height) < 0.12 * width:
                v = 20
            if math.hypot(x - 0.2 * width, y - 0.2 * height) < 0.08 * width:
                v = 235
            row.append(min(255, max(0, int(v))))
        rows.append(row)
    return rows


def main():
    convert, work = sys.argv[1], sys.argv[2]
    klayout = klayout_run.start(work)
    if klayout is None:
        return klayout_run.SKIPPED
    pictures = {"wedge": wedge(), "noise": noise(203, 157, 3, 7), "photo": photo(241, 183)}
    for name, rows in pictures.items():
        write_bmp24(os.path.join(work, name + ".bmp"), grey(rows))

    # name, picture, extension, cell pixels, pixel nm, W, S, options
    cases = [
        ("wedge-square", "wedge", "gds", 1, 1000, 150, 150, []),
        ("wedge-circle", "wedge", "gds", 1, 1000, 150, 150, ["--dot", "circle"]),
        ("wedge-square-hex", "wedge", "oas", 1, 1000, 150, 150, ["--grid", "hex"]),
        ("wedge-circle-hex", "wedge", "gds", 1, 1000, 150, 150,
         ["--dot", "circle", "--grid", "hex"]),
        ("noise-square", "noise", "gds", 4, 250, 120, 200, []),
        ("noise-circle-hex", "noise", "oas", 4, 250, 200, 120, ["--dot", "circle", "--grid", "hex"]),
        ("noise-odd-hex", "noise", "gds", 5, 99, 100, 100, ["--grid", "hex"]),
        ("photo-square-hex", "photo", "cif", 4, 250, 155, 145, ["--grid", "hex"]),
        ("photo-circle", "photo", "gds", 3, 333, 150, 150, ["--dot", "circle"]),
        ("photo-width-only", "photo", "gds", 4, 250, 300, 0, []),
        ("photo-space-only", "photo", "gds", 4, 250, 0, 300, ["--dot", "circle"]),
    ]
    checks, failures = [], []
    for name, picture, extension, cell, pixel_nm, width, space, options in cases:
        output = os.path.join(work, "%s.%s" % (name, extension))
        rules = (["--min-width-nm", str(width)] if width else []) + \
                (["--min-space-nm", str(space)] if space else [])
        command = [convert, "--quiet", "--halftone", str(cell), "--pixel-nm", str(pixel_nm),
                   *rules, *options, os.path.join(work, picture + ".bmp"), output]
        done = subprocess.run(command, capture_output=True, text=True)
        if done.returncode != 0:
            failures.append("%s: exit %d: %s" % (" ".join(command), done.returncode,
                                                  done.stderr.strip()))
            continue
        # CIF's grid is 10 nm: the converter rounds the rules up to it.
        unit = 10 if extension == "cif" else 1
        check = {"file": output, "width_nm": -(-width // unit) * unit,
                 "space_nm": -(-space // unit) * unit}
        if picture == "wedge":
            check["targets"] = [(255 - v) / 255 for v in range(256)]
        checks.append(check)

    return klayout_run.finish(klayout, "klayout_halftone_rules_check.py", checks, failures, work,
                              seconds=900, show_ok=True)


if __name__ == "__main__":
    sys.exit(main())
