#!/usr/bin/env python3
"""Halftone dots by reference (--hierarchy) read back by KLayout.

A small picture of gradients, noise and flat areas is converted twice, flat
and with --hierarchy, over a table of formats, dot shapes, grids, rules,
placements and pixel shapes. KLayout reads both: the hierarchical file has
one top cell, named as the flat file's, and cells besides it; flattened, its
geometry XOR the flat file's is empty, and it has as many polygons of the
same total area (so that no dot is placed twice or lost under another).

Usage: klayout_hierarchy.py PIXORAN_CONVERT WORK_FOLDER
Exit status 77 (a skipped test) when KLayout is not installed.
"""

import math
import os
import subprocess
import sys

from klayout_layers import write_bmp24
import klayout_run


def picture(width, height):
    """Rows from the top: a wave, a flat grey band, white and black corners, noise."""
    rows, state = [], 1
    for y in range(height):
        row = []
        for x in range(width):
            state = (state * 1103515245 + 12345) % 2**31
            if y < height // 4:
                v = 96  # flat: runs of equal dots
            elif x < width // 6:
                v = 0 if y < height // 2 else 255
            else:
                v = 128 + 110 * math.sin(x * 0.09) * math.cos(y * 0.07)
                if y > 3 * height // 4:
                    v += (state >> 24) - 64
            v = int(min(255, max(0, v)))
            row.append((v, v, v))
        rows.append(row)
    return rows


def main():
    convert, work = sys.argv[1], sys.argv[2]
    klayout = klayout_run.start(work)
    if klayout is None:
        return klayout_run.SKIPPED
    source = os.path.join(work, "picture.bmp")
    write_bmp24(source, picture(150, 96))

    # name, extension, options
    cases = [
        ("square-gds", "gds", ["--halftone", "3"]),
        ("square-hex-oas", "oas", ["--halftone", "3", "--grid", "hex"]),
        ("circle-gds", "gds", ["--halftone", "4", "--dot", "circle"]),
        ("circle-hex-gds", "gds", ["--halftone", "5", "--dot", "circle", "--grid", "hex"]),
        ("circle-oas", "oas", ["--halftone", "4", "--dot", "circle"]),
        ("circle-hex-oas-pixels", "oas", ["--halftone", "5", "--dot", "circle", "--grid", "hex",
                                          "--pixel-nm", "70,110"]),
        ("circle-rules-gds", "gds", ["--halftone", "6", "--dot", "circle", "--pixel-nm", "100",
                                     "--min-width-nm", "120", "--min-space-nm", "150"]),
        ("square-rules-hex-oas", "oas", ["--halftone", "6", "--grid", "hex", "--pixel-nm", "100",
                                         "--min-width-nm", "100", "--min-space-nm", "120"]),
        ("circle-anchor-gds", "gds", ["--halftone", "4", "--dot", "circle", "--pixel-nm",
                                      "90,130", "--anchor", "center", "--offset-nm",
                                      "1234,-567", "--cell", "A_LONG_TOP_CELL_NAME_OF_32_CHARS"]),
        ("circle-anchor-oas", "oas", ["--halftone", "4", "--dot", "circle", "--anchor",
                                      "top-right", "--offset-nm", "-3000,2500"]),
    ]
    checks, failures = [], []
    for name, extension, options in cases:
        files = {}
        for kind, extra in (("flat", []), ("hierarchy", ["--hierarchy"])):
            output = os.path.join(work, "%s-%s.%s" % (name, kind, extension))
            pixels = [] if "--pixel-nm" in options else ["--pixel-nm", "100"]
            command = [convert, "--quiet", *pixels, *options, *extra, source, output]
            done = subprocess.run(command, capture_output=True, text=True)
            if done.returncode != 0:
                failures.append("%s: exit %d: %s" % (" ".join(command), done.returncode,
                                                      done.stderr.strip()))
            files[kind] = output
        checks.append(files)

    return klayout_run.finish(klayout, "klayout_hierarchy_check.py", checks, failures, work)


if __name__ == "__main__":
    sys.exit(main())
