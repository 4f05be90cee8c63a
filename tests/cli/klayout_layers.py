#!/usr/bin/env python3
"""Multi-layer GDSII and OASIS files read back by KLayout, layer by layer.

A grey ramp split into 8 levels and into bands at given edges (exclusive and
cumulative, datatypes on one layer and successive layers) and a three-colour logo are converted; the
expected pixels of every layer are worked out here from the picture with the
definitions of the modes, and KLayout checks that each layer of each file
covers exactly those pixels and that the file holds no other layer.

Usage: klayout_layers.py PIXORAN_CONVERT WORK_FOLDER
Exit status 77 (a skipped test) when KLayout is not installed.
"""

import math
import os
import struct
import subprocess
import sys

import klayout_run


def write_bmp24(path, pixels):
    """pixels: rows from the top of (red, green, blue)."""
    height, width = len(pixels), len(pixels[0])
    stride = (3 * width + 3) & ~3
    body = bytearray()
    for row in reversed(pixels):
        line = bytearray()
        for red, green, blue in row:
            line += bytes((blue, green, red))
        body += line + bytes(stride - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(body), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + body)


def ramp():
    # v = x * 4 + y // 4 over 64 x 16: every brightness, in stripes.
    return [[(x * 4 + y // 4,) * 3 for x in range(64)] for y in range(16)]


LOGO_COLOURS = {"red": (220, 20, 30), "blue": (10, 40, 210), "dark": (20, 20, 20),
                "white": (255, 255, 255)}


def logo():
    rows = []
    for y in range(20):
        row = []
        for x in range(30):
            colour = LOGO_COLOURS["white"]
            if (x - 8) ** 2 + (y - 10) ** 2 < 40:
                colour = LOGO_COLOURS["red"]
            elif 14 <= x < 22 and 3 <= y < 17:
                colour = (10 + 3 * y, 40, 210 - 2 * x)  # shaded blue
            elif x >= 24 and y % 4 < 2:
                colour = LOGO_COLOURS["dark"]
            row.append(colour)
        rows.append(row)
    return rows


def nearest(colour, listed):
    best, best_distance = 0, None
    for i, entry in enumerate(listed):
        d = sum((a - b) ** 2 for a, b in zip(colour, entry))
        if best_distance is None or d < best_distance:
            best, best_distance = i, d
    return best


def level_layers(pixels, levels, cumulative):
    """Layer k (1..levels-1) -> the pixels it holds."""
    layers = {k: [] for k in range(1, levels)}
    for y, row in enumerate(pixels):
        for x, colour in enumerate(row):
            band = (sum(colour) // 3) * levels // 256
            for k in range(1, levels):
                if (band < k) if cumulative else (band == k - 1):
                    layers[k].append((x, y))
    return layers


def edge_layers(pixels, edges, cumulative, invert):
    """Layer k (1..len(edges)) -> the pixels it holds, for bands cut at the
    given edges: a band is the number of edges at or below the value."""
    layers = {k: [] for k in range(1, len(edges) + 1)}
    for y, row in enumerate(pixels):
        for x, colour in enumerate(row):
            value = sum(colour) // 3
            if invert:
                value = 255 - value
            band = sum(1 for edge in edges if edge <= value)
            for k in layers:
                if (band < k) if cumulative else (band == k - 1):
                    layers[k].append((x, y))
    return layers


def main():
    convert, work = sys.argv[1], sys.argv[2]
    klayout = klayout_run.start(work)
    if klayout is None:
        return klayout_run.SKIPPED
    env = dict(os.environ, SOURCE_DATE_EPOCH="1700000000")
    ramp_path = os.path.join(work, "ramp.bmp")
    logo_path = os.path.join(work, "logo.bmp")
    write_bmp24(ramp_path, ramp())
    write_bmp24(logo_path, logo())

    checks = []
    failures = []

    def run(args, picture, output, expected, height):
        command = [convert, "--quiet", "--pixel-nm", "100", *args, picture, output]
        done = subprocess.run(command, env=env, capture_output=True, text=True)
        if done.returncode != 0:
            failures.append("%s: exit %d: %s" % (" ".join(command), done.returncode,
                                                  done.stderr.strip()))
            return
        checks.append({"file": output, "height": height, "edge": 100,
                       "layers": {"%d/%d" % key: pixels for key, pixels in expected.items()}})

    for cumulative in (False, True):
        expected = level_layers(ramp(), 8, cumulative)
        extra = ["--cumulative"] if cumulative else []
        for geometry in ([], ["--polygons"]):
            stem = os.path.join(work, "ramp%s%s" % ("-cum" if cumulative else "",
                                                     "-poly" if geometry else ""))
            run(["--levels", "8", "--layer", "20/3", *extra, *geometry], ramp_path,
                stem + ".gds", {(20, 2 + k): p for k, p in expected.items()}, 16)
            run(["--levels", "8", "--layer", "20/3", "--layer-per-level", *extra, *geometry],
                ramp_path, stem + ".oas", {(19 + k, 3): p for k, p in expected.items()}, 16)

    # Uneven bands at given edges, one band of a single value among them.
    edges = [3, 90, 91, 200]
    edge_text = ",".join(str(edge) for edge in edges)
    for cumulative, invert in ((False, False), (True, True)):
        expected = edge_layers(ramp(), edges, cumulative, invert)
        extra = (["--cumulative"] if cumulative else []) + (["--invert"] if invert else [])
        stem = os.path.join(work, "edges%s" % ("-cum-inv" if cumulative else ""))
        run(["--levels-at", edge_text, "--layer", "7/1", *extra], ramp_path, stem + ".gds",
            {(7, k): p for k, p in expected.items()}, 16)
        run(["--levels-at", edge_text, "--layer", "7/1", "--layer-per-level", "--outlines",
             *extra], ramp_path, stem + ".oas", {(6 + k, 1): p for k, p in expected.items()}, 16)

    # Bands on dose datatypes of one layer, datatype round(1000 x dose): the
    # doses given (two bands of one dose share a datatype), and a curve's
    # at each band's mean brightness, the bands of --invert too.
    def datatype(dose):
        return math.floor(1000 * dose + 0.5)

    expected = edge_layers(ramp(), [64, 128, 192], False, False)
    run(["--levels-at", "64,128,192", "--dose-datatypes", "--doses", "0.25,0.5,0.5",
         "--layer", "9"], ramp_path, os.path.join(work, "doses.gds"),
        {(9, 250): expected[1], (9, 500): expected[2] + expected[3]}, 16)
    curve_path = os.path.join(work, "curve.txt")
    with open(curve_path, "w", encoding="utf-8") as f:
        f.write("0 0.1\n100 0.3\n255 0.9\n")

    def curve(v):
        return 0.1 + 0.2 * v / 100 if v <= 100 else 0.3 + 0.6 * (v - 100) / 155

    for invert in (False, True):
        edges = [50, 120, 121, 250]
        expected = edge_layers(ramp(), edges, False, invert)
        bounds = [0] + edges + [256]
        by_datatype = {}
        for k in range(1, len(edges) + 1):
            # Band k - 1 holds the values bounds[k - 1] .. bounds[k] - 1 of v,
            # or of 255 - v with --invert.
            low, high = bounds[k - 1], bounds[k] - 1
            if invert:
                low, high = 255 - high, 255 - low
            key = (3, datatype(curve((low + high) / 2)))
            by_datatype[key] = by_datatype.get(key, []) + expected[k]
        run(["--levels-at", ",".join(map(str, edges)), "--dose-datatypes", "--curve", curve_path,
             "--layer", "3", "--polygons"] + (["--invert"] if invert else []), ramp_path,
            os.path.join(work, "curve%s.oas" % ("-inv" if invert else "")), by_datatype, 16)

    listed = [LOGO_COLOURS["red"], LOGO_COLOURS["blue"], LOGO_COLOURS["white"],
              LOGO_COLOURS["dark"]]
    layer_of = [(1, 0), (2, 0), None, (3, 7)]
    expected = {key: [] for key in layer_of if key}
    for y, row in enumerate(logo()):
        for x, colour in enumerate(row):
            key = layer_of[nearest(colour, listed)]
            if key:
                expected[key].append((x, y))
    colour_layers = "#DC141E=1/0,#0A28D2=2/0,#FFFFFF=none,#141414=3/7"
    for extension in ("gds", "oas"):
        for geometry in ([], ["--polygons"]):
            run(["--colour-layers", colour_layers, *geometry], logo_path,
                os.path.join(work, "logo%s.%s" % ("-poly" if geometry else "", extension)),
                expected, 20)

    return klayout_run.finish(klayout, "klayout_layers_check.py", checks, failures, work)


if __name__ == "__main__":
    sys.exit(main())
