#!/usr/bin/env python3
"""Smooth outlines (--smooth TOL) read back by KLayout against their definition.

The exact region is worked out here from the picture: marching squares on the
pixel centres' brightness (the picture padded with copies of its outermost
pixels) at the level t + 0.5, the saddle rule, the region clipped to the
picture's rectangle; for --levels the bands between the iso-lines at
ceil(256 k / N) - 0.5. KLayout reads every converted file once and dumps its
shapes and merged regions; the checks here then require, layer by layer:
  - accuracy: every point of the merged written boundary lies within TOL
    (plus half a grid step's diagonal) of the exact boundary, and the other
    way round (both sampled densely, picture-edge parts included);
  - topology: one record per component (when nothing is cut into pieces),
    each a single polygon with its holes; records that neither overlap nor
    touch; as many merged components and holes as the exact region has, each
    component holding the pixel centres of one exact component (a band can
    have parts with none) and its number of holes;
  - every pixel centre strictly inside the written geometry exactly when it
    is inside the region;
  - vertices on the format's grid, no record over the vertex limit, pieces
    that meet along horizontal edges only (bands, whose shared outlines may
    not move, between grid points of the outline near the line, or through
    grid points of the line);
  - --levels: bands that do not overlap, and bands 1..k that equal the
    --cumulative file's layer k exactly.

Usage: klayout_smooth.py PIXORAN_CONVERT WORK_FOLDER
Exit status 77 (a skipped test) when KLayout is not installed.
"""

import json
import math
import os
import shutil
import struct
import subprocess
import sys

from klayout_layers import write_bmp24

try:
    import numpy as np
except ImportError:  # checked in main()
    np = None

# ---------------------------------------------------------------- pictures
# Each is rows from the top of (red, green, blue), as a uint8 array.


def grey(values):
    return np.repeat(np.asarray(values, dtype=np.uint8)[:, :, None], 3, axis=2)


def coverage(width, height, inside, samples=4):
    """Fraction of each pixel (column x, row y from the top) where inside(x, y)."""
    offsets = (np.arange(samples) + 0.5) / samples
    ys, xs = np.mgrid[0:height, 0:width].astype(float)
    total = np.zeros((height, width))
    for dy in offsets:
        for dx in offsets:
            total += inside(xs + dx, ys + dy)
    return total / samples ** 2


def ring_picture():
    """An anti-aliased dark ring with an island in its hole, tinted so that
    red, green and blue differ: (R + G + B) div 3 must round down, which makes
    the patch (127, 128, 128) at the top edge dark at threshold 127."""
    def dark(x, y):
        r = np.hypot(x - 20.3, y - 19.6)
        return ((r < 16) & (r > 7)) | (r < 3.5)
    v = np.round(255 * (1 - coverage(40, 40, dark))).astype(int)
    v[0:3, 35:38] = 127
    rgb = np.stack([v, v + 1, v + 1], axis=2)
    rgb[v >= 254] = np.stack([v, v, v], axis=2)[v >= 254]
    return rgb.astype(np.uint8)


PIXEL_ART = """
##..#.#.......
##.#.#.....###
..#.#......#.#
...........###
.#.#..........
#.#...####....
.#.#..#..#...#
......####..##
##..........##
##.........###
"""


def pixel_picture():
    """Black and white: pixels touching only at corners, a one-pixel hole,
    shapes at the picture's edges and corners."""
    rows = PIXEL_ART.split()
    return grey([[0 if c == "#" else 255 for c in row] for row in rows])


def saddle_picture():
    """0 / 200 checkerboard of 2 x 2 blocks: at threshold 127 every saddle
    between two dark blocks is joined (mean 100 < 127.5)."""
    y, x = np.mgrid[0:6, 0:8]
    return grey(np.where((x // 2 + y // 2) % 2 == 0, 0, 200))


def wave_picture():
    """A smooth field with saddles at many levels, for --levels."""
    y, x = np.mgrid[0:28, 0:36].astype(float)
    v = 128 + 100 * np.sin(x / 4.3) * np.cos(y / 3.7) + 1.2 * (x - 18)
    return grey(np.clip(np.round(v), 0, 255))


def lace_picture():
    """A large disc with many small round holes: a long boundary."""
    def dark(x, y):
        holes = np.hypot((x % 6) - 3, (y % 6) - 3) < 1.8
        return (np.hypot(x - 32, y - 24) < 22) & ~holes
    return grey(np.round(255 * (1 - coverage(64, 48, dark))))


MOSAIC = """
128 128 128   0 200 128 128 200 200 255   0 200 100 200 100 127 127
255   0   0   0 255 128 127 127 100   0 128 127   0 100 128 255 127
127 128   0 100 127 100 255 200   0 255 128 128   0 127   0 200 128
127 128   0 128 200 100 255 100 200 100 200 100 100 127 255 128   0
100 200 127 200 255   0 128 200 128 200   0 200 255 128 100 200 100
  0 200 200   0 128   0 127 127 200 200 128 100 200 255 200   0 127
127   0 128 127 200 100 200 100 200 200 127   0 100   0 128   0 127
  0 100 100 127 128   0 200   0   0 127 200 200 200 127 127 200 200
"""


def mosaic_picture():
    """Grey values drawn at random: with --levels 9, thin bands between
    centres, holes and saddles at many levels; one band spans the picture."""
    return grey([[int(n) for n in row.split()] for row in MOSAIC.strip().splitlines()])


def noise_picture(width, height, seed):
    """Grey noise from a fixed linear congruential sequence: bands that span
    the picture with long edges at every angle, which must still be divided
    into pieces without moving a shared outline."""
    state, values = seed, []
    for _ in range(width * height):
        state = (state * 1103515245 + 12345) % 2**31
        values.append(state >> 23)
    return grey(np.array(values).reshape(height, width))


PICTURES = {"ring": ring_picture, "pixels": pixel_picture, "saddle": saddle_picture,
            "wave": wave_picture, "lace": lace_picture, "mosaic": mosaic_picture,
            "noise": lambda: noise_picture(16, 16, 2), "noise-wide": lambda: noise_picture(32, 24, 7)}

# ------------------------------------------------------------------- cases
# name, picture, extension, TOL, options, and for --levels a cumulative twin.
# Cases without --max-nodes get --max-nodes 8190, large enough for no pieces.
CASES = [
    ("ring-gds", "ring", "gds", 0.05, ["--pixel-nm", "1000"]),
    ("ring-oas", "ring", "oas", 0.5, ["--pixel-nm", "1000"]),
    ("ring-cif", "ring", "cif", 2, []),
    ("ring-invert", "ring", "gds", 0.5, ["--pixel-nm", "1000", "--invert"]),
    ("ring-threshold", "ring", "oas", 0.05, ["--pixel-nm", "1000", "--threshold", "40"]),
    # 19 grid steps a pixel, near the fewest taken: snapping must keep the bound.
    ("ring-coarse", "ring", "cif", 0.5, ["--pixel-nm", "190"]),
    ("pixels-gds", "pixels", "gds", 0.05, ["--pixel-nm", "1000"]),
    ("pixels-cif-invert", "pixels", "cif", 0.5, ["--invert"]),
    ("pixels-placed", "pixels", "oas", 2,
     ["--pixel-nm", "1001,1500", "--anchor", "center", "--offset-nm", "1234,-567"]),
    ("pixels-top-right", "pixels", "gds", 0.5,
     ["--pixel-nm", "2000,700", "--anchor", "top-right"]),
    ("saddle-joined", "saddle", "gds", 0.05, ["--pixel-nm", "1000"]),
    ("saddle-invert", "saddle", "oas", 0.05, ["--pixel-nm", "1000", "--invert"]),
    ("saddle-t99", "saddle", "cif", 0.05, ["--threshold", "99"]),
    ("saddle-t99-invert", "saddle", "gds", 0.5, ["--pixel-nm", "1000", "--threshold", "99",
                                                  "--invert"]),
    ("wave-levels", "wave", "gds", 0.5, ["--pixel-nm", "1000", "--levels", "4"]),
    ("wave-levels-cum", "wave", "gds", 0.5, ["--pixel-nm", "1000", "--levels", "4",
                                             "--cumulative"]),
    ("wave-levels-fine", "wave", "oas", 0.05, ["--pixel-nm", "1000", "--levels", "4"]),
    ("wave-levels-fine-cum", "wave", "oas", 0.05, ["--pixel-nm", "1000", "--levels", "4",
                                                   "--cumulative"]),
    ("wave-levels-cif-invert", "wave", "cif", 2, ["--levels", "3", "--invert"]),
    # Uneven bands at given edges, one of them a single grey value wide.
    ("wave-edges", "wave", "gds", 0.5, ["--pixel-nm", "1000", "--levels-at", "40,127,128,210"]),
    ("wave-edges-cum", "wave", "gds", 0.5, ["--pixel-nm", "1000", "--levels-at",
                                            "40,127,128,210", "--cumulative"]),
    ("mosaic-edges-cif-invert", "mosaic", "cif", 0.5, ["--levels-at", "55,127,128",
                                                        "--invert"]),
    ("lace-whole", "lace", "gds", 0.05, ["--pixel-nm", "1000"]),
    ("lace-pieces-gds", "lace", "gds", 0.05, ["--pixel-nm", "1000", "--max-nodes", "200"]),
    ("lace-pieces-oas", "lace", "oas", 0.5, ["--pixel-nm", "1000", "--max-nodes", "200"]),
    # Bands cut into pieces must still not overlap.
    ("lace-levels-pieces", "lace", "oas", 0.05, ["--pixel-nm", "1000", "--levels", "4",
                                                 "--max-nodes", "200"]),
    ("mosaic-levels-pieces", "mosaic", "oas", 1, ["--pixel-nm", "1000", "--levels", "9",
                                                  "--max-nodes", "200"]),
    ("noise-levels-pieces", "noise", "gds", 1, ["--pixel-nm", "1000", "--levels", "5",
                                                "--max-nodes", "200"]),
    ("noise-wide-levels-pieces", "noise-wide", "oas", 1, ["--pixel-nm", "1000", "--levels",
                                                          "3", "--max-nodes", "200"]),
]
# Band files and their --cumulative twins: bands 1..k must equal layer k.
TWINS = [("wave-levels", "wave-levels-cum"), ("wave-levels-fine", "wave-levels-fine-cum"),
         ("wave-edges", "wave-edges-cum")]


class Case:
    def __init__(self, name, picture, extension, tol, args):
        self.name, self.picture, self.extension, self.tol = name, picture, extension, tol
        self.args = list(args)

        def option(flag, default=None):
            return self.args[self.args.index(flag) + 1] if flag in self.args else default

        self.invert = "--invert" in self.args
        self.cumulative = "--cumulative" in self.args
        self.levels = int(option("--levels", 0))
        # Band k of N begins at edge k: ceil(256 k / N), or the edges given.
        self.edges = [math.ceil(256 * k / self.levels) for k in range(1, self.levels)]
        if "--levels-at" in self.args:
            self.edges = [int(n) for n in option("--levels-at").split(",")]
            self.levels = len(self.edges) + 1
        self.threshold = int(option("--threshold", 127))
        pixel = [int(n) for n in option("--pixel-nm", "10000").split(",")]
        self.pixel_nm = (pixel[0], pixel[-1])
        self.anchor = option("--anchor", "bottom-left")
        self.offset_nm = tuple(int(n) for n in option("--offset-nm", "0,0").split(","))
        self.pieces = "--max-nodes" in self.args
        self.max_nodes = int(option("--max-nodes", 8190))
        if not self.pieces:
            self.args += ["--max-nodes", "8190"]
        self.grid_nm = 10 if extension == "cif" else 1

    def command(self, convert, picture, output):
        return [convert, "--quiet", "--smooth", str(self.tol), *self.args, picture, output]

    def layers(self):
        """Layer key as KLayout names it -> the region's constraints (see below)."""
        if not self.levels:
            level = self.threshold + 0.5
            return {"1/0": [(level, "above" if self.invert else "below")]}
        edges = [-0.5] + [edge - 0.5 for edge in self.edges]
        found = {}
        for k in range(1, self.levels):
            key = "%d/0" % k if self.extension == "cif" else "1/%d" % (k - 1)
            below = [(edges[k], "below")]
            found[key] = below if self.cumulative or k == 1 else below + [(edges[k - 1], "notbelow")]
        return found

    def field(self, rgb):
        v = rgb.astype(int).sum(axis=2) // 3
        return 255 - v if self.levels and self.invert else v

    def lower_left_nm(self, width, height):
        """The picture's lower-left corner in nanometres."""
        size = (width * self.pixel_nm[0], height * self.pixel_nm[1])
        fraction = {"bottom-left": (0, 0), "bottom": (1, 0), "bottom-right": (2, 0),
                    "left": (0, 1), "center": (1, 1), "right": (2, 1),
                    "top-left": (0, 2), "top": (1, 2), "top-right": (2, 2)}[self.anchor]
        anchor = [size[i] * fraction[i] / 2 for i in range(2)]
        anchor = [math.floor(a / self.grid_nm) * self.grid_nm for a in anchor]
        return (self.offset_nm[0] - anchor[0], self.offset_nm[1] - anchor[1])


# ------------------------------------------------------------ exact region
# A constraint (level, kind) holds on one side of the iso-line at level:
#   below:    v < level, a saddle's inside corners joined when mean < level;
#   notbelow: its complement, v > level, joined when mean >= level;
#   above:    v > level, joined when mean > level (--invert).
# A region is the intersection of its constraints (at most two, nested).

def corner_inside(v, kind, level):
    return v < level if kind == "below" else v > level


def saddle_joined(mean, kind, level):
    if kind == "below":
        return mean < level
    return mean >= level if kind == "notbelow" else mean > level


class Region:
    """The exact region in pixel units, x to the right, y up, (0, 0) the
    picture's lower-left corner: its boundary loops (region on the left),
    components, holes and pixel centres."""

    def __init__(self, v, constraints):
        self.height, self.width = v.shape
        self.up = v[::-1].astype(float)  # row j has its centres at y = j + 0.5
        self.padded = np.pad(self.up, 1, mode="edge")
        self.constraints = constraints
        pieces = []
        for level, kind in constraints:
            pieces += self._iso_segments(level, kind)
        pieces += self._edge_segments(pieces)
        self.loops = self._link(pieces)
        self.segments = np.array([[*a, *b] for loop in self.loops
                                  for a, b in zip(loop, loop[1:] + loop[:1])]).reshape(-1, 4)
        self.inside = np.ones(self.up.shape, bool)
        for level, kind in constraints:
            self.inside &= corner_inside(self.up, kind, level)
        self._components()

    def _crossing(self, level, side, i, j):
        """Where the field crosses level on a side between padded centres:
        side "h" from (i, j) to (i + 1, j), "v" from (i, j) to (i, j + 1)."""
        a = self.padded[j, i]
        b = self.padded[j, i + 1] if side == "h" else self.padded[j + 1, i]
        s = (level - a) / (b - a)
        return (i - 0.5 + s, j - 0.5) if side == "h" else (i - 0.5, j - 0.5 + s)

    def _iso_segments(self, level, kind):
        p, found = self.padded, []
        for j in range(self.height + 1):
            for i in range(self.width + 1):
                values = (p[j, i], p[j, i + 1], p[j + 1, i + 1], p[j + 1, i])
                flags = [corner_inside(value, kind, level) for value in values]
                if all(flags) or not any(flags):
                    continue
                sides = (("h", i, j), ("v", i + 1, j), ("h", i, j + 1), ("v", i, j))
                crossings = []  # counter-clockwise round the cell: (leaving?, point)
                for k in range(4):
                    if flags[k] != flags[(k + 1) % 4]:
                        crossings.append((flags[k], self._crossing(level, *sides[k])))
                n = len(crossings)
                joined = n == 4 and saddle_joined(sum(values) / 4, kind, level)
                for k, (leaving, point) in enumerate(crossings):
                    if leaving:  # to the next entry when joined, else the previous
                        entry = crossings[(k + 1) % n if joined or n == 2 else (k - 1) % n][1]
                        found.append((self._clip(point), self._clip(entry)))
        return found

    def _clip(self, point):
        # Only the border cells reach outside; their iso-lines are parallel
        # to the picture's edge, so clamping clips them.
        return (min(max(point[0], 0.0), float(self.width)),
                min(max(point[1], 0.0), float(self.height)))

    def _inside_on_edge(self, x, y):
        """Whether a point of the picture's edge is in the region: the field
        along an edge is the linear interpolation of its pixels' centres."""
        if x in (0.0, float(self.width)):
            column = self.up[:, 0 if x == 0 else -1]
            value = np.interp(y, np.arange(self.height) + 0.5, column)
        else:
            row = self.up[0 if y == 0 else -1]
            value = np.interp(x, np.arange(self.width) + 0.5, row)
        return all(corner_inside(value, kind, level) for level, kind in self.constraints)

    def _edge_segments(self, iso):
        w, h = float(self.width), float(self.height)
        ends = {point for segment in iso for point in segment}
        found = []
        # Counter-clockwise: bottom left to right, right upwards, top right to
        # left, left downwards; the coordinate that varies and its direction.
        for fixed, axis, forward, length in ((("y", 0.0), 0, True, w), (("x", w), 1, True, h),
                                             (("y", h), 0, False, w), (("x", 0.0), 1, False, h)):
            other = 1 - axis
            on_edge = sorted({0.0, length} | {p[axis] for p in ends if p[other] == fixed[1]})
            for a, b in zip(on_edge, on_edge[1:]):
                middle = [0.0, 0.0]
                middle[axis], middle[other] = (a + b) / 2, fixed[1]
                if not self._inside_on_edge(*middle):
                    continue
                start, end = [0.0, 0.0], [0.0, 0.0]
                start[axis], end[axis] = (a, b) if forward else (b, a)
                start[other] = end[other] = fixed[1]
                found.append((tuple(start), tuple(end)))
        return found

    @staticmethod
    def _link(pieces):
        following = {}
        for start, end in pieces:
            if start in following:
                raise AssertionError("two boundary pieces start at %s" % (start,))
            following[start] = end
        loops = []
        while following:
            start, point = next(iter(following.items()))
            del following[start]
            loop = [start]
            while point != start:
                loop.append(point)
                point = following.pop(point)  # KeyError: a boundary left open
            loops.append(loop)
        return loops

    def _components(self):
        areas = [signed_area(np.array(loop)) for loop in self.loops]
        outer = [k for k, a in enumerate(areas) if a > 0]
        self.holes = [k for k, a in enumerate(areas) if a < 0]
        ys, xs = np.nonzero(self.inside)
        centres = np.stack([xs + 0.5, ys + 0.5], axis=1)
        # A centre belongs to the smallest outer loop round it, a hole to the
        # smallest outer loop round its first vertex.
        best = np.full(len(centres), np.inf)
        self.component = np.full(len(centres), -1)
        hole_parent = [None] * len(self.holes)
        for c, k in enumerate(outer):
            loop = np.array(self.loops[k])
            hit = inside_loop(centres, loop) & (areas[k] < best)
            best[hit], self.component[hit] = areas[k], c
            for n, hole in enumerate(self.holes):
                if inside_loop(np.array([self.loops[hole][0]]), loop)[0]:
                    if hole_parent[n] is None or areas[k] < areas[outer[hole_parent[n]]]:
                        hole_parent[n] = c
        self.centres = centres
        self.component_count = len(outer)
        self.holes_of = [hole_parent.count(c) for c in range(len(outer))]


def signed_area(points):
    x, y = points[:, 0], points[:, 1]
    return 0.5 * float(np.sum(x * np.roll(y, -1) - np.roll(x, -1) * y))


def inside_loop(points, loop):
    """Even-odd test of points (n x 2) against a closed loop (m x 2)."""
    x, y = points[:, :1], points[:, 1:]
    ax, ay = loop[:, 0][None], loop[:, 1][None]
    bx, by = np.roll(loop[:, 0], -1)[None], np.roll(loop[:, 1], -1)[None]
    crosses = (ay > y) != (by > y)
    with np.errstate(divide="ignore", invalid="ignore"):
        at = ax + (y - ay) * (bx - ax) / (by - ay)
    return (np.sum(crosses & (x < at), axis=1) % 2) == 1


def segments_of(loop):
    return np.concatenate([loop, np.roll(loop, -1, axis=0)], axis=1)


def distances(points, segments):
    """Distance of each point to the nearest of the segments (n x 4)."""
    best = np.full(len(points), np.inf)
    if len(segments) == 0:
        return best
    chunk = max(1, 400000 // len(segments))
    a, d = segments[:, :2][None], (segments[:, 2:] - segments[:, :2])[None]
    length2 = np.maximum(np.sum(d * d, axis=2), 1e-30)
    for start in range(0, len(points), chunk):
        p = points[start:start + chunk, None, :]
        t = np.clip(np.sum((p - a) * d, axis=2) / length2, 0, 1)
        gap = p - (a + t[:, :, None] * d)
        best[start:start + chunk] = np.sqrt(np.min(np.sum(gap * gap, axis=2), axis=1))
    return best


def near(points, segments, limit):
    """Distance of each point to the segments, exact up to limit (farther
    points get their exact distance too, from all segments)."""
    cell = max(limit, 1.0)
    keys = np.floor(points / cell).astype(int)
    buckets = {}
    for n, (x0, y0, x1, y1) in enumerate(segments):
        for cx in range(int(math.floor((min(x0, x1) - limit) / cell)),
                        int(math.floor((max(x0, x1) + limit) / cell)) + 1):
            for cy in range(int(math.floor((min(y0, y1) - limit) / cell)),
                            int(math.floor((max(y0, y1) + limit) / cell)) + 1):
                buckets.setdefault((cx, cy), []).append(n)
    found = np.full(len(points), np.inf)
    order = np.lexsort((keys[:, 1], keys[:, 0]))
    sorted_keys = keys[order]
    bounds = np.flatnonzero(np.any(np.diff(sorted_keys, axis=0) != 0, axis=1)) + 1
    for group in np.split(order, bounds):
        if len(group) == 0:
            continue
        listed = buckets.get(tuple(keys[group[0]]))
        if listed:
            found[group] = distances(points[group], segments[listed])
    far = found > limit
    if np.any(far):
        found[far] = distances(points[far], segments)
    return found


def sample(segments, step):
    parts = []
    for x0, y0, x1, y1 in segments:
        n = max(1, int(math.ceil(math.hypot(x1 - x0, y1 - y0) / step)))
        t = np.arange(n + 1)[:, None] / n
        parts.append(np.array([x0, y0]) + t * np.array([x1 - x0, y1 - y0]))
    return np.concatenate(parts) if parts else np.zeros((0, 2))


# ------------------------------------------------------------ raw records


def raw_vertex_counts(path, extension):
    """Vertices of each polygon as the file stores them (GDSII and CIF), the
    closing point of a GDSII boundary not counted; None for OASIS."""
    data = open(path, "rb").read()
    if extension == "gds":
        counts, at, boundary = [], 0, False
        while at + 4 <= len(data):
            length, kind = struct.unpack(">HH", data[at:at + 4])
            if length < 4:
                break
            if kind == 0x0800:
                boundary = True
            elif kind == 0x1003 and boundary:
                counts.append((length - 4) // 8 - 1)
            elif kind == 0x1100:
                boundary = False
            at += length
        return counts
    if extension == "cif":
        text = data.decode("latin-1")
        counts = []
        for statement in text.split(";"):
            statement = statement.strip()
            if statement.startswith("P"):
                counts.append(len(statement[1:].replace(",", " ").split()) // 2)
        return counts
    return None


# ------------------------------------------------------------------ checks


def check_layer(problems, case, label, region, written, to_pixels):
    """The guarantees for one layer: region is the exact Region, written the
    dump of the layer (None when the file has none), to_pixels maps
    database-unit points to pixel units."""
    def fail(text):
        problems.append("%s: %s" % (label, text))

    records = written["records"] if written else []
    merged = [(to_pixels(p["hull"]), [to_pixels(h) for h in p["holes"]])
              for p in (written["merged"] if written else [])]

    # Every pixel centre strictly on its side.
    centres = (np.stack(np.meshgrid(np.arange(region.width), np.arange(region.height)),
                        axis=2).reshape(-1, 2) + 0.5)
    within = np.zeros(len(centres), bool)
    owner = np.full(len(centres), -1)
    boundary = np.concatenate([segments_of(loop) for hull, holes in merged
                               for loop in [hull] + holes]) if merged else np.zeros((0, 4))
    on_line = distances(centres, boundary) < 1e-9 if len(boundary) else np.zeros(len(centres), bool)
    for n, (hull, holes) in enumerate(merged):
        hit = inside_loop(centres, hull)
        for hole in holes:
            hit &= ~inside_loop(centres, hole)
        within |= hit
        owner[hit] = n
    expected = region.inside.reshape(-1)
    wrong = np.flatnonzero((within != expected) | on_line)
    if len(wrong):
        described = ["(%d,%d)%s" % (x, region.height - 1 - y,
                                    " on the boundary" if on_line[k] else
                                    " inside" if within[k] else " outside")
                     for k in wrong[:12] for x, y in [np.floor(centres[k]).astype(int)]]
        fail("%d pixel centres (column,row from the top) on the wrong side: %s" %
             (len(wrong), " ".join(described)))

    # Components and holes: the merged written region against the exact one.
    holes_written = sum(len(holes) for _, holes in merged)
    if len(merged) != region.component_count or holes_written != len(region.holes):
        fail("%d components with %d holes written, %d with %d expected" %
             (len(merged), holes_written, region.component_count, len(region.holes)))
    inside_index = np.flatnonzero(expected)  # region.centres are in this order
    for c in range(region.component_count):
        mine = region.component == c
        if not np.any(mine):  # a thin part of a band between two centres
            continue
        owners = set(owner[inside_index[mine]].tolist()) - {-1}
        others = set(region.component[np.isin(owner[inside_index], list(owners))].tolist())
        x, y = np.floor(region.centres[mine][0]).astype(int)
        where = "the component of pixel (%d,%d)" % (x, region.height - 1 - y)
        if not owners:
            fail("%s is missing" % where)
        elif len(owners) != 1 or others != {c}:
            fail("%s is split or joined: written components %s hold exact components %s" %
                 (where, sorted(owners), sorted(others)))
        elif len(merged[min(owners)][1]) != region.holes_of[c]:
            fail("%s has %d holes, not %d" % (where, len(merged[min(owners)][1]),
                                              region.holes_of[c]))

    # Records: no overlap, each a single polygon, and without pieces one per
    # component, none touching another.
    record_area2 = sum(r["merged_area2"] for r in records)
    if written and record_area2 != written["merged_area2"]:
        fail("records overlap: their areas add up to %g, their union has %g" %
             (record_area2 / 2, written["merged_area2"] / 2))
    for n, r in enumerate(records):
        if r["kind"] == "other":
            fail("record %d is neither a polygon nor a box" % n)
        if r["merged_count"] != 1:
            fail("record %d falls apart into %d polygons" % (n, r["merged_count"]))
        raw = abs(signed_area(np.array(r["hull"], float))) - sum(
            abs(signed_area(np.array(h, float))) for h in r["holes"])
        if abs(2 * raw - r["merged_area2"]) > 0.5:
            fail("record %d crosses itself: area %g as written, %g merged" %
                 (n, raw, r["merged_area2"] / 2))
        if r["points"] > case.max_nodes:
            fail("record %d has %d vertices, over the limit %d" %
                 (n, r["points"], case.max_nodes))
    # Bands share their outlines, which pieces may not move: their divisions
    # run from grid point to grid point of the outline near the line instead
    # of along it.
    if written and written["slanted"] and not (case.levels and not case.cumulative):
        fail("records meet along %d edges that are not horizontal, e.g. %s (database units)" %
             (len(written["slanted"]), written["slanted"][0]))
    if not case.pieces and written:
        if len(records) != region.component_count:
            fail("%d records for %d components" % (len(records), region.component_count))
        if written["coherent_count"] != len(records):
            fail("records touch: merged with min_coherence they make %d polygons, not %d" %
                 (written["coherent_count"], len(records)))

    # Accuracy, both ways, against the exact boundary including the
    # picture's edge.
    half_diagonal = 0.5 * math.hypot(case.grid_nm / case.pixel_nm[0],
                                     case.grid_nm / case.pixel_nm[1])
    limit = case.tol + half_diagonal + 1e-7
    step = min(0.1, case.tol / 4)
    for name, ours, theirs in (("written", boundary, region.segments),
                               ("exact", region.segments, boundary)):
        points = sample(ours, step)
        if len(points) == 0:
            continue
        if len(theirs) == 0:
            fail("the %s boundary has no counterpart" % name)
            continue
        gap = near(points, theirs, limit)
        worst = int(np.argmax(gap))
        if gap[worst] > limit:
            x, y = points[worst]
            fail("%d points of the %s boundary farther than %.4f px from the other, "
                 "up to %.4f px at (%.3f,%.3f) px (y up)" %
                 (int(np.sum(gap > limit)), name, limit, gap[worst], x, y))


def main():
    convert, work = sys.argv[1], sys.argv[2]
    klayout = shutil.which("klayout")
    if klayout is None:
        print("SKIPPED: klayout is not installed (scripts/install-deps.sh installs it)")
        return 77
    if np is None:
        print("SKIPPED: numpy is not installed for %s" % sys.executable)
        return 77
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    env = dict(os.environ, SOURCE_DATE_EPOCH="1700000000")
    failures = []

    pictures = {}
    for name, make in PICTURES.items():
        pictures[name] = make()
        write_bmp24(os.path.join(work, name + ".bmp"), pictures[name].tolist())

    cases, outputs = [], {}
    for entry in CASES:
        case = Case(*entry)
        output = os.path.join(work, "%s.%s" % (case.name, case.extension))
        command = case.command(convert, os.path.join(work, case.picture + ".bmp"), output)
        done = subprocess.run(command, env=env, capture_output=True, text=True)
        if done.returncode != 0:
            failures.append("%s: %s: exit %d: %s" % (case.name, " ".join(command),
                                                     done.returncode, done.stderr.strip()))
            continue
        cases.append(case)
        outputs[case.name] = output

    booleans = []
    for case in cases:
        if case.levels and not case.cumulative:
            keys = sorted(case.layers())
            booleans += [("%s: bands %s and %s overlap" % (case.name, a, b),
                          {"op": "and", "a": [outputs[case.name], [a]],
                           "b": [outputs[case.name], [b]]})
                         for n, a in enumerate(keys) for b in keys[n + 1:]]
    by_name = {case.name: case for case in cases}
    for bands, cumulative in TWINS:
        if bands in by_name and cumulative in by_name:
            keys = sorted(by_name[bands].layers())
            booleans += [("%s: bands up to %s differ from %s's layer" % (bands, key, cumulative),
                          {"op": "xor", "a": [outputs[bands], keys[:n + 1]],
                           "b": [outputs[cumulative], [key]]})
                         for n, key in enumerate(keys)]

    jobs = os.path.join(work, "jobs.json")
    dump = os.path.join(work, "dump.json")
    with open(jobs, "w", encoding="utf-8") as f:
        json.dump({"files": list(outputs.values()), "booleans": [b for _, b in booleans]}, f)
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "klayout_smooth_dump.py")
    done = subprocess.run([klayout, "-b", "-r", script, "-rd", "jobs=" + jobs, "-rd",
                           "out=" + dump], capture_output=True, text=True, timeout=600)
    if done.returncode != 0 or not os.path.exists(dump):
        failures.append("KLayout failed (exit %d): %s" % (done.returncode,
                                                          done.stderr.strip()[-2000:]))
        for failure in failures:
            print(failure)
        return 1
    result = json.load(open(dump, encoding="utf-8"))

    failures += check_files(cases, outputs, pictures, result["files"])
    for (text, _), found in zip(booleans, result["booleans"]):
        if found.get("error") or found["count"] != 0:
            failures.append("%s: %s" % (text, found.get("error") or "%d polygons, area %g" %
                                        (found["count"], found["area2"] / 2)))
    for failure in failures:
        print("FAIL " + failure)
    print("%d files checked, %d failures" % (len(cases), len(failures)))
    return 1 if failures else 0


def check_files(cases, outputs, pictures, files):
    """The per-layer guarantees of every case; returns the failures."""
    problems = []
    for case in cases:
        entry = files.get(outputs[case.name], {"error": "not read"})
        if "error" in entry:
            problems.append("%s: KLayout cannot read it: %s" % (case.name, entry["error"]))
            continue
        rgb = pictures[case.picture]
        height, width = rgb.shape[:2]
        left, bottom = case.lower_left_nm(width, height)
        dbu = entry["dbu_nm"]

        def to_pixels(points):
            nm = np.array(points, float).reshape(-1, 2) * dbu
            return (nm - [left, bottom]) / case.pixel_nm

        layers = case.layers()
        for key in sorted(set(entry["layers"]) - set(layers)):
            problems.append("%s: layer %s is not expected" % (case.name, key))
        field = case.field(rgb)
        for key, constraints in sorted(layers.items()):
            written = entry["layers"].get(key)
            label = "%s layer %s" % (case.name, key)
            for n, r in enumerate(written["records"] if written else []):
                off = [p for p in r["hull"] + sum(r["holes"], [])
                       if any(abs(c * dbu / case.grid_nm - round(c * dbu / case.grid_nm)) > 1e-6
                              for c in p)]
                if off:
                    problems.append("%s: record %d has vertices off the %d nm grid, e.g. %s" %
                                    (label, n, case.grid_nm, off[0]))
            check_layer(problems, case, label, Region(field, constraints), written, to_pixels)
        raw = raw_vertex_counts(outputs[case.name], case.extension)
        if raw and max(raw) > case.max_nodes:
            problems.append("%s: a polygon of %d vertices in the file, over the limit %d" %
                            (case.name, max(raw), case.max_nodes))
    return problems


if __name__ == "__main__":
    sys.exit(main())
