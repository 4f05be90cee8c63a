# Run by KLayout in batch mode (klayout -b -r klayout_layers_check.py -rd
# checks=FILE). FILE is a JSON list of {file, height, edge, layers}: layers
# maps "L/D" to the pixels (column, raster row from the top) that layer must
# cover exactly. Prints "OK <file>" or "FAIL <file>: <why>" per entry.
import json

import pya

for check in json.load(open(checks, encoding="utf-8")):
    path = check["file"]
    try:
        layout = pya.Layout()
        layout.read(path)
        dbu_edge = int(round(check["edge"] * 0.001 / layout.dbu))
        height = check["height"]
        found = {}
        for cell in layout.top_cells():
            for index in layout.layer_indexes():
                region = pya.Region(cell.begin_shapes_rec(index))
                if region.is_empty():
                    continue
                info = layout.get_info(index)
                found["%d/%d" % (info.layer, info.datatype)] = region
        problems = []
        for name, pixels in check["layers"].items():
            expected = pya.Region()
            for x, y in pixels:
                row = height - 1 - y
                expected.insert(pya.Box(x * dbu_edge, row * dbu_edge, (x + 1) * dbu_edge,
                                        (row + 1) * dbu_edge))
            got = found.pop(name, pya.Region())
            xor = got ^ expected
            if not xor.is_empty():
                problems.append("layer %s differs by %d polygons, area %d" %
                                (name, xor.count(), xor.area()))
            if got.area() != expected.merged().area():
                problems.append("layer %s has area %d, not %d" %
                                (name, got.area(), expected.merged().area()))
        if found:
            problems.append("layers %s not expected" % sorted(found))
        print(("FAIL %s: %s" % (path, "; ".join(problems))) if problems else "OK %s" % path)
    except Exception as error:  # a file KLayout cannot read
        print("FAIL %s: %s" % (path, error))
