#!/usr/bin/env python3
"""A picture becomes exact polygons and a GDSII file, from a Python script.

    python3 examples/chip_to_gds.py [PICTURE] [OUTPUT_FOLDER]

Writes chip.gds with Pixoran's own writer and, when gdstk or gdspy is installed,
chip_library.gds built by that layout library from the same polygons.
"""
import sys
from pathlib import Path

import pixoran

picture_file = sys.argv[1] if len(sys.argv) > 1 else "examples/chip.bmp"
folder = Path(sys.argv[2] if len(sys.argv) > 2 else "out")
folder.mkdir(parents=True, exist_ok=True)

picture = pixoran.load(picture_file)                 # (H, W, 3) uint8, red, green, blue
features = pixoran.mask(picture, threshold=127)      # (H, W) bool, True = feature
outlines = pixoran.polygons(features, pixel_um=2.5)  # (N, 2) float64 arrays, micrometres
print(f"{picture.shape[1]} x {picture.shape[0]} pixels, {features.sum()} feature pixels, "
      f"{len(outlines)} polygons")

# Pixoran's writer: 2.5 um pixels, layer 1/0, one cell.
pixoran.export(features, folder / "chip.gds", polygons=True, pixel_nm=2500, layer=(1, 0),
               cell="CHIP")
print("wrote", folder / "chip.gds")

# The same polygons handed to a layout library, for a layout built in Python.
try:
    import gdstk
    library = gdstk.Library(unit=1e-6, precision=1e-9)
    cell = library.new_cell("CHIP")
    cell.add(*(gdstk.Polygon(points, layer=1) for points in outlines))
    library.write_gds(folder / "chip_library.gds")
    print("wrote", folder / "chip_library.gds", "with gdstk")
except ImportError:
    try:
        import gdspy
        library = gdspy.GdsLibrary(unit=1e-6, precision=1e-9)
        cell = gdspy.Cell("CHIP", exclude_from_current=True)
        library.add(cell)
        cell.add([gdspy.Polygon(points, layer=1) for points in outlines])
        library.write_gds(str(folder / "chip_library.gds"))
        print("wrote", folder / "chip_library.gds", "with gdspy")
    except ImportError:
        print("no layout library (gdstk, gdspy) installed: only Pixoran's file written")
