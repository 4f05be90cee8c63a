# Run by KLayout in batch mode (klayout -b -r klayout_halftone_rules_check.py
# -rd checks=FILE). FILE is a JSON list of {file, width_nm, space_nm} and,
# for a wedge of 256 one-micrometre cell rows of 256 cells (row v from the
# top), `targets`: each row's darkness. The file's shapes are merged and
# must pass width, space, notch and isolation checks at the rules (a rule of
# 0 checked at one database unit: nothing may touch at a corner); for a
# wedge, the area over every 8 consecutive rows within 1 % of their targets.
# Prints "OK <file>" or "FAIL <file>: <why>" per entry.
import json

import pya

for check in json.load(open(checks, encoding="utf-8")):
    path = check["file"]
    try:
        layout = pya.Layout()
        layout.read(path)
        dots = pya.Region()
        for top in layout.top_cells():
            for index in layout.layer_indexes():
                dots.insert(pya.Region(top.begin_shapes_rec(index)))
        dots.merge()
        width = max(1, int(round(check["width_nm"] * 0.001 / layout.dbu)))
        space = max(1, int(round(check["space_nm"] * 0.001 / layout.dbu)))
        problems = []
        for what, found in (("width", dots.width_check(width)),
                            ("space", dots.space_check(space)),
                            ("notch", dots.notch_check(space)),
                            ("isolated", dots.isolated_check(space))):
            if not found.is_empty():
                first = next(iter(found.each()))
                problems.append("%d %s violations, first %s" % (found.count(), what, first))
        worst = 0
        if "targets" in check:
            cell = int(round(1 / layout.dbu))
            steps = len(check["targets"])
            areas = []
            for v in range(steps):
                strip = pya.Region(pya.Box(0, (steps - 1 - v) * cell, steps * cell,
                                           (steps - v) * cell))
                areas.append((dots & strip).area() / strip.area())
            for first in range(steps - 7):
                got = sum(areas[first:first + 8]) / 8
                wanted = sum(check["targets"][first:first + 8]) / 8
                error = abs(got - wanted) / wanted
                worst = max(worst, error)
                if error > 0.01:
                    problems.append("steps %d..%d cover %.6f, not %.6f" %
                                    (first, first + 7, got, wanted))
        window = ", worst 8-step window %.4f %%" % (100 * worst) if "targets" in check else ""
        print(("FAIL %s: %s" % (path, "; ".join(problems[:6]))) if problems else
              "OK %s (%d polygons%s)" % (path, dots.count(), window))
    except Exception as error:  # a file KLayout cannot read
        print("FAIL %s: %s" % (path, error))
