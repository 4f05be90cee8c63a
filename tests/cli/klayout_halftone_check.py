# Run by KLayout in batch mode (klayout -b -r klayout_halftone_check.py -rd
# checks=FILE). FILE is a JSON list of {file, steps, cell_nm, hex, targets}:
# a wedge of `steps` cell rows of `steps` cells each, cell row v from the top
# (every other one shifted half a cell with hex) to cover targets[v] of its
# strip within 0.5 %, no two dots overlapping and each inside its cell.
# Prints "OK <file>" or "FAIL <file>: <why>" per entry.
import json

import pya

for check in json.load(open(checks, encoding="utf-8")):
    path = check["file"]
    try:
        layout = pya.Layout()
        layout.read(path)
        cell = int(round(check["cell_nm"] * 0.001 / layout.dbu))
        steps = check["steps"]
        dots = pya.Region()
        for top in layout.top_cells():
            for index in layout.layer_indexes():
                dots.insert(pya.Region(top.begin_shapes_rec(index)))
        problems = []
        raw = sum(polygon.area() for polygon in dots.each())
        if raw != dots.area():
            problems.append("dots overlap: %d of area in more than one" % (raw - dots.area()))
        # Every dot inside its cell: its box within one cell row and column.
        for polygon in dots.each():
            box = polygon.bbox()
            row = steps - 1 - box.bottom // cell
            offset = cell // 2 if check["hex"] and row % 2 == 1 else 0
            if (box.top - 1) // cell != box.bottom // cell or \
                    (box.right - 1 - offset) // cell != (box.left - offset) // cell:
                problems.append("a dot crosses its cell: %s" % box)
                break
        worst = 0
        for v in range(steps):
            strip = pya.Region(pya.Box(0, (steps - 1 - v) * cell, steps * cell,
                                       (steps - v) * cell))
            fraction = (dots & strip).area() / strip.area()
            target = check["targets"][v]
            error = abs(fraction - target)
            if error > 0.005 * target or (target == 0 and fraction != 0):
                problems.append("step %d covers %.6f, not %.6f" % (v, fraction, target))
            worst = max(worst, error / target if target else 0)
        print(("FAIL %s: %s" % (path, "; ".join(problems[:8]))) if problems else
              "OK %s (worst %.5f %%)" % (path, 100 * worst))
    except Exception as error:  # a file KLayout cannot read
        print("FAIL %s: %s" % (path, error))
