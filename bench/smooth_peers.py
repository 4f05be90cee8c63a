#!/usr/bin/python3
"""Pictures and peer routes for bench/smooth_outlines.sh.

  smooth_peers.py pictures SIDE DIR [KIND...]
      writes DIR/KINDSIDE.bmp (8-bit grey) and DIR/KINDSIDE-bw.bmp (1 bit:
      black where grey <= 127) for the kinds text, logo, density and photo
      (all four without KIND).
  smooth_peers.py marching PICTURE THRESHOLD TOL[,TOL...]
      the marching-squares route: scikit-image's find_contours at level
      THRESHOLD + 0.5 on the grey array padded with one copy of its edge
      pixels (and one more ring above the level, so that every contour is
      closed), rings nested into polygons with holes, clipped to the
      picture with shapely, then simplify(TOL, preserve_topology=True) on
      each polygon. Prints one line per TOL:
        TOL vertices holes polygons cpu-s wall-s
      vertices: every ring's vertices (the closing repeat not counted);
      cpu-s and wall-s: the whole process up to the end of that TOL's
      simplification, less the simplification of the other TOLs (imports
      and reading the picture included).
  smooth_peers.py count-cif FILE
      "points polygons boxes" of a CIF file: points of all P records
      (every coordinate pair as written, cut vertices included) plus 4 per B
      record.
  smooth_peers.py count-potrace FILE.svg
      "segments corners" of potrace's SVG: segments is the number of
      segments of its paths (a Bezier curve or a corner each, one node per
      segment); corners the number of corners among them (with -a 0 every
      segment is a corner and corners is the polygon's vertex count).

Pixels are unit squares; pixel (column c, row r) covers [c, c+1] x [r, r+1]
and its grey value sits at its centre, so the picture is [0, W] x [0, H].
The grey pictures keep their feature sizes in pixels whatever SIDE is, so a
larger picture holds more of the same features. Use /usr/bin/python3
(Debian's numpy, scipy, scikit-image, shapely and PIL).
"""
import os
import re
import sys
import time
import warnings

import numpy as np

warnings.filterwarnings("ignore", message="STRtree will be changed")

KINDS = ("text", "logo", "density", "photo")


# ---------------------------------------------------------------- pictures

def text_picture(side, rng):
    """Lines of anti-aliased black text on white in three sizes."""
    from PIL import Image, ImageDraw, ImageFont

    img = Image.new("L", (side, side), 255)
    draw = ImageDraw.Draw(img)
    fonts = [ImageFont.truetype(f"/usr/share/fonts/truetype/dejavu/{name}", size)
             for name, size in (("DejaVuSans.ttf", 18), ("DejaVuSerif.ttf", 30),
                                ("DejaVuSans-Bold.ttf", 56))]
    words = ("mask layout smooth outline polygon vertex grey level contour pixel "
             "photonic waveguide ring resonator grating coupler lithography wafer "
             "Quartz Jumping Vexed Wizard 0123456789").split()
    y = 4
    line = 0
    while y < side:
        font = fonts[line % 3]
        size = font.size
        n = side // (size // 2) + 2
        text = " ".join(words[i] for i in rng.integers(0, len(words), n))
        draw.text((4 - (line * 37) % 50, y), text, fill=0, font=font)
        y += int(size * 1.3)
        line += 1
    return np.asarray(img, dtype=np.uint8)


def logo_picture(side, rng):
    """A grid of 400-pixel logos: a disc, a ring and diagonal bars each, of
    random sizes and places, with edges anti-aliased over one pixel (coverage
    0.5 - signed distance, clamped to 0..1)."""
    tile = 400
    out = np.full((side, side), 255, np.uint8)
    yy, xx = np.mgrid[0:tile, 0:tile].astype(np.float32) + 0.5
    for ty in range(0, side, tile):
        for tx in range(0, side, tile):
            cover = np.zeros((tile, tile), np.float32)
            cx, cy = rng.uniform(120, 280, 2)
            r = np.hypot(xx - cx, yy - cy)
            disc = rng.uniform(30, 70)
            cover = np.maximum(cover, 0.5 - (r - disc))
            inner = disc + rng.uniform(15, 40)
            width = rng.uniform(8, 30)
            cover = np.maximum(cover, 0.5 - np.abs(r - inner - width / 2) + width / 2)
            for _ in range(2):
                angle = rng.uniform(0, np.pi)
                offset = rng.uniform(-150, 150)
                half = rng.uniform(4, 20)
                d = np.abs((xx - 200) * np.sin(angle) - (yy - 200) * np.cos(angle) - offset)
                along = np.abs((xx - 200) * np.cos(angle) + (yy - 200) * np.sin(angle))
                bar = np.minimum(0.5 - d + half, 0.5 - along + 170)
                cover = np.maximum(cover, bar)
            cover = np.clip(cover, 0, 1)
            h = min(tile, side - ty)
            w = min(tile, side - tx)
            out[ty:ty + h, tx:tx + w] = np.rint(255 * (1 - cover[:h, :w]))
    return out


def density_picture(side, rng):
    """Random noise blurred (sigma 6 pixels) and pushed towards black and
    white by a tanh, like the density map of an inverse design."""
    from scipy.ndimage import gaussian_filter

    field = rng.random((side, side), dtype=np.float32)
    field = gaussian_filter(field, 6, output=np.float32, mode="reflect")
    field -= field.mean()
    field /= field.std()
    np.tanh(field * 1.5, out=field)
    return np.clip(np.rint(127.5 + 127.5 * field), 0, 255).astype(np.uint8)


def photo_picture(side, rng):
    """A photograph stand-in: smooth shading (a coarse random field
    interpolated bicubically, features some 100 pixels across), blurred
    discs as objects, and Gaussian grain of 8 grey levels."""
    from PIL import Image
    from scipy.ndimage import gaussian_filter

    coarse = rng.uniform(40, 215, (side // 100 + 4, side // 100 + 4)).astype(np.float32)
    shade = Image.fromarray(coarse, "F").resize((side + 400, side + 400), Image.BICUBIC)
    grey = np.asarray(shade, dtype=np.float32)[200:200 + side, 200:200 + side].copy()
    del shade
    objects = np.zeros((side, side), np.float32)
    for _ in range(max(4, side * side // 250000)):
        cx, cy = rng.uniform(0, side, 2)
        radius = rng.uniform(20, 120)
        x0, x1 = int(max(0, cx - radius - 4)), int(min(side, cx + radius + 4))
        y0, y1 = int(max(0, cy - radius - 4)), int(min(side, cy + radius + 4))
        if x0 >= x1 or y0 >= y1:
            continue
        yy, xx = np.mgrid[y0:y1, x0:x1].astype(np.float32) + 0.5
        inside = np.clip(0.5 - (np.hypot(xx - cx, yy - cy) - radius), 0, 1)
        objects[y0:y1, x0:x1] += inside * rng.choice((-90.0, 90.0))
    objects = gaussian_filter(objects, 1.5, output=np.float32)
    grey += objects
    del objects
    grey += rng.normal(0, 8, (side, side)).astype(np.float32)
    return np.clip(np.rint(grey), 0, 255).astype(np.uint8)


def write_pictures(side, directory, kinds):
    from PIL import Image

    makers = {"text": text_picture, "logo": logo_picture,
              "density": density_picture, "photo": photo_picture}
    for seed, kind in enumerate(KINDS):
        if kind not in kinds:
            continue
        grey = makers[kind](side, np.random.default_rng(1000 + seed))
        Image.fromarray(grey, "L").save(os.path.join(directory, f"{kind}{side}.bmp"))
        # 1 bit: white where the grey is above the threshold 127.
        Image.fromarray(grey > 127).save(os.path.join(directory, f"{kind}{side}-bw.bmp"))
        del grey


# ------------------------------------------------------ marching squares

def process_times():
    """CPU seconds of this process, and wall seconds since it started."""
    with open("/proc/self/stat") as f:
        start_ticks = int(f.read().rsplit(")", 1)[1].split()[19])
    with open("/proc/uptime") as f:
        uptime = float(f.read().split()[0])
    return time.process_time(), uptime - start_ticks / os.sysconf("SC_CLK_TCK")


def marching_polygons(path, threshold):
    """The polygons (shapely, with holes) of grey <= threshold in the picture
    at PATH, from marching squares at threshold + 0.5, clipped to the
    picture, not simplified."""
    from PIL import Image
    from shapely.geometry import Point, Polygon, box
    from shapely.prepared import prep
    from shapely.strtree import STRtree
    from skimage.measure import find_contours

    grey = np.asarray(Image.open(path).convert("L"))
    height, width = grey.shape
    field = np.pad(grey, 1, mode="edge").astype(np.float32)
    field = np.pad(field, 1, mode="constant", constant_values=threshold + 1.0)
    del grey
    rings = find_contours(field, threshold + 0.5, fully_connected="low",
                          positive_orientation="low")
    del field

    # Padded index i is pixel i - 2, whose centre is at i - 1.5. With x the
    # column and y the row, positive_orientation="low" gives the boundaries
    # of v <= t negative area and the holes in them positive area.
    shells, holes = [], []
    for ring in rings:
        x = ring[:, 1] - 1.5
        y = ring[:, 0] - 1.5
        area = 0.5 * float(np.dot(x[:-1], y[1:]) - np.dot(x[1:], y[:-1]))
        coords = np.column_stack((x, y))
        (shells if area < 0 else holes).append((abs(area), coords))
    del rings

    shell_polygons = [Polygon(c) for _, c in shells]
    shell_holes = [[] for _ in shells]
    if holes:
        # A hole belongs to the smallest shell that holds its first vertex
        # (rings never touch, so that vertex is strictly inside).
        tree = STRtree(shell_polygons)
        index = {id(p): i for i, p in enumerate(shell_polygons)}
        prepared = {}
        for _, coords in holes:
            point = Point(coords[0])
            best = None
            for candidate in tree.query(point):
                i = index[id(candidate)]
                if best is not None and shells[i][0] >= shells[best][0]:
                    continue
                p = prepared.get(i)
                if p is None:
                    p = prepared[i] = prep(shell_polygons[i])
                if p.contains(point):
                    best = i
            if best is not None:
                shell_holes[best].append(coords)
        del tree, prepared

    # Only shells reach outside the picture (the ring above the level around
    # it keeps every hole inside), so only a shell is clipped, without its
    # holes: GEOS's overlay of a shell holding 10^5 holes grows much faster
    # than its size. Each hole then goes to the clipped part that holds it.
    frame = box(0, 0, width, height)
    polygons = []
    for (_, coords), inner in zip(shells, shell_holes):
        if (coords[:, 0].min() >= 0 and coords[:, 1].min() >= 0
                and coords[:, 0].max() <= width and coords[:, 1].max() <= height):
            polygons.append(Polygon(coords, inner))
            continue
        clipped = Polygon(coords).intersection(frame)
        parts = [g for g in getattr(clipped, "geoms", [clipped])
                 if isinstance(g, Polygon) and not g.is_empty]
        if len(parts) == 1:
            polygons.append(Polygon(parts[0].exterior.coords, inner))
            continue
        prepared_parts = [prep(part) for part in parts]
        part_holes = [[] for _ in parts]
        for hole in inner:
            point = Point(hole[0])
            for i, part in enumerate(prepared_parts):
                if part.contains(point):
                    part_holes[i].append(hole)
                    break
        polygons.extend(Polygon(part.exterior.coords, holes_of_part)
                        for part, holes_of_part in zip(parts, part_holes))
    return polygons


def marching(path, threshold, tolerances):
    polygons = marching_polygons(path, threshold)
    common_cpu, common_wall = process_times()
    results = []
    for tol in tolerances:
        cpu0, wall0 = time.process_time(), time.perf_counter()
        vertices = hole_count = count = 0
        for polygon in polygons:
            simple = polygon.simplify(tol, preserve_topology=True)
            for part in (simple.geoms if hasattr(simple, "geoms") else (simple,)):
                if part.is_empty:
                    continue
                count += 1
                vertices += len(part.exterior.coords) - 1
                for interior in part.interiors:
                    vertices += len(interior.coords) - 1
                    hole_count += 1
        results.append((tol, vertices, hole_count, count,
                        time.process_time() - cpu0, time.perf_counter() - wall0))
    for tol, vertices, hole_count, count, cpu, wall in results:
        # This TOL's share: everything before the simplifications plus its own.
        print(f"{tol:g} {vertices} {hole_count} {count} "
              f"{common_cpu + cpu:.2f} {common_wall + wall:.2f}")


# ---------------------------------------------------------------- counts

def count_cif(path):
    points = polygons = boxes = 0
    tail = b""
    with open(path, "rb") as f:
        while True:
            chunk = f.read(1 << 24)
            if not chunk:
                break
            records = (tail + chunk).split(b";")
            tail = records.pop()
            for record in records:
                record = record.lstrip()
                if record.startswith(b"P"):
                    points += len(record.split()) // 2
                    polygons += 1
                elif record.startswith(b"B"):
                    boxes += 1
    print(points + 4 * boxes, polygons, boxes)


def count_potrace(path):
    with open(path) as f:
        text = f.read()
    segments = corners = 0
    for d in re.findall(r'\sd="([^"]*)"', text):
        for command, numbers in re.findall(r"([A-Za-z])([^A-Za-z]*)", d):
            n = len(numbers.split())
            if command in "cC":
                segments += n // 6
            elif command in "lL":
                # A corner is written as two line-tos: to the corner and on
                # to the middle of the next edge.
                segments += n // 4
                corners += n // 4
    print(segments, corners)


def main():
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    if command == "pictures" and len(sys.argv) >= 4:
        kinds = sys.argv[4:] or KINDS
        write_pictures(int(sys.argv[2]), sys.argv[3], kinds)
    elif command == "marching" and len(sys.argv) == 5:
        marching(sys.argv[2], int(sys.argv[3]), [float(t) for t in sys.argv[4].split(",")])
    elif command == "count-cif" and len(sys.argv) == 3:
        count_cif(sys.argv[2])
    elif command == "count-potrace" and len(sys.argv) == 3:
        count_potrace(sys.argv[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
