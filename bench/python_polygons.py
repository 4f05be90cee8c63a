#!/usr/bin/env python3
"""Speed of the Python module's polygons() on a text-like mask (4000 x 4000 by default):
against the C++ tracer alone (bench/trace_time), and against the picture import a Python
layout script has without Pixoran: gdspy's boolean union of the mask's row runs (gdspy has no
picture import of its own; its users build rectangles and merge them) and scikit-image's
find_contours (diagonal-cornered contours, a plain baseline). Prints the times and ratios.

    cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPIXORAN_BUILD_BENCH=ON
    cmake --build build-bench --target trace_time pixoran_python
    PYTHONPATH=build-bench/python /usr/bin/python3 bench/python_polygons.py \
        --trace-time build-bench/bench/trace_time [--side 4000] [--runs 3]

The mask is lines of DejaVu Sans text in several sizes when Pillow and the font are there,
else lines of synthetic glyphs. Times are processor times (see best_of). gdspy merges a band of --gdspy-rows rows (default: all);
its time is scaled to the whole mask by its share of the row runs.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

import pixoran

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
WORDS = ("mask layout wafer photonics resonator grating coupler alignment mark "
         "MEMS cantilever 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ").split()


def text_mask(side, seed=4):
    rng = np.random.default_rng(seed)
    try:
        from PIL import Image, ImageDraw, ImageFont
    except ImportError:
        Image = None
    if Image is not None and os.path.exists(FONT):
        picture = Image.new("L", (side, side), 255)
        draw = ImageDraw.Draw(picture)
        y = 10
        while y < side - 20:
            size = int(rng.choice([14, 20, 28, 40, 64]))
            font = ImageFont.truetype(FONT, size)
            line = " ".join(rng.choice(WORDS, 60))
            draw.text((10, y), line, font=font, fill=0)
            y += int(size * 1.3)
        return np.asarray(picture) < 128
    # Synthetic glyphs: stems, bars, rings and bowls in lines.
    mask = np.zeros((side, side), bool)
    y = 10
    while y < side - 80:
        size = int(rng.choice([12, 18, 26, 38, 60]))
        x = 10
        while x < side - size:
            g = mask[y: y + size, x: x + size * 2 // 3]
            k = rng.integers(0, 4)
            t = max(2, size // 8)
            if k == 0:
                g[:, :t] = True
                g[:t, :] = True
                g[size // 2: size // 2 + t, :] = True
            elif k == 1:
                g[:, :] = True
                g[t:-t, t:-t] = False
            elif k == 2:
                for i in range(size):
                    g[i, (i * g.shape[1]) // size: (i * g.shape[1]) // size + t] = True
            else:
                g[:, g.shape[1] // 2 - t // 2: g.shape[1] // 2 + t] = True
            x += size * 2 // 3 + max(2, size // 5)
        y += int(size * 1.4)
    return mask


def best_of(runs, call):
    """The best processor time of the process (system time included) over the runs: on a
    shared machine it is what the work costs, where the time on the clock also counts the
    waits for a processor."""
    best = float("inf")
    for _ in range(runs):
        start = time.process_time()
        result = call()
        best = min(best, time.process_time() - start)
    return best, result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--side", type=int, default=4000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--trace-time", default="build-bench/bench/trace_time")
    parser.add_argument("--gdspy-rows", type=int, default=0)
    parser.add_argument("--skip-gdspy", action="store_true")
    args = parser.parse_args()

    mask = text_mask(args.side)
    print(f"mask: {mask.shape[1]} x {mask.shape[0]}, {mask.mean() * 100:.1f} % features")

    with tempfile.NamedTemporaryFile(suffix=".pgm") as pgm:
        pgm.write(b"P5 %d %d 255\n" % (mask.shape[1], mask.shape[0]))
        pgm.write((mask * np.uint8(255)).tobytes())
        pgm.flush()
        fields = subprocess.run([args.trace_time, pgm.name, "200", str(max(args.runs, 3))],
                                check=True, capture_output=True, text=True).stdout.split()
    tracer, cpass = float(fields[0]), float(fields[1])
    print(f"C++ tracer alone:          {tracer:8.3f} s  ({fields[2]} polygons, {fields[3]} points)")
    print(f"C++ mask + tracer:         {cpass:8.3f} s  (fresh mask filled from the rows, traced)")

    module, polygons = best_of(args.runs, lambda: pixoran.polygons(mask))
    assert len(polygons) == int(fields[2])
    print(f"pixoran.polygons():        {module:8.3f} s  = {module / tracer:.2f} x the tracer alone, "
          f"{module / cpass:.2f} x mask + tracer")
    um, _ = best_of(args.runs, lambda: pixoran.polygons(mask, pixel_um=0.5))
    print(f"  with pixel_um=0.5:       {um:8.3f} s  = {um / tracer:.2f} x the tracer alone")
    boxes, runs = best_of(args.runs, lambda: pixoran.boxes(mask))
    print(f"pixoran.boxes():           {boxes:8.3f} s  ({len(runs)} row runs)")

    try:
        from skimage import measure
        contours, found = best_of(1, lambda: measure.find_contours(mask.astype(np.uint8), 0.5))
        print(f"skimage find_contours:     {contours:8.3f} s  = {contours / module:.1f} x "
              f"polygons() ({len(found)} contours, diagonal corners)")
    except ImportError:
        print("skimage: not installed")

    if not args.skip_gdspy:
        try:
            import gdspy
        except ImportError:
            gdspy = None
            print("gdspy: not installed")
        if gdspy is not None:
            rows = args.gdspy_rows or mask.shape[0]
            band = mask[:rows]
            band_runs = pixoran.boxes(band)

            def merge():
                rectangles = [gdspy.Rectangle((x0, y0), (x1, y1)) for x0, y0, x1, y1 in band_runs]
                return gdspy.boolean(rectangles, None, "or", max_points=199)

            merged, result = best_of(1, merge)
            share = len(band_runs) / max(len(runs), 1)
            whole = merged / share
            note = "" if rows == mask.shape[0] else f" (band of {rows} rows, {share:.0%} of the runs, scaled)"
            count = len(result.polygons) if result is not None else 0
            print(f"gdspy row runs + boolean:  {whole:8.3f} s  = {whole / module:.1f} x "
                  f"polygons(){note} ({count} polygons in the band)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
