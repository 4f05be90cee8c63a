# Run by KLayout in batch mode (klayout -b -r klayout_compare.py -rd comparisons=FILE).
# FILE holds one comparison a line, tab-separated: the reference CIF, the
# file to check, the expected layer/datatype, cell name and most points of
# one polygon (0: any). Prints one line per comparison: "OK <file>" or
# "FAIL <file>: <why>".
import pya


def load(path):
    layout = pya.Layout()
    layout.read(path)
    region = pya.Region()
    layers = set()
    most_points = 0
    for cell in layout.top_cells():
        for index in layout.layer_indexes():
            shapes = cell.shapes(index)
            if shapes.is_empty():
                continue
            info = layout.get_info(index)
            layers.add("%d/%d" % (info.layer, info.datatype))
            region.insert(cell.begin_shapes_rec(index))
            for shape in shapes.each():
                if shape.is_polygon() or shape.is_simple_polygon():
                    most_points = max(most_points, shape.polygon.num_points())
    names = [cell.name for cell in layout.top_cells()]
    return layout.dbu, region, layers, names, most_points


for line in open(comparisons, encoding="utf-8"):
    reference, path, layer, cell, limit = line.rstrip("\n").split("\t")
    try:
        dbu_a, a, _, _, _ = load(reference)
        dbu_b, b, layers, names, most = load(path)
        problems = []
        if abs(dbu_a - dbu_b) > 1e-12:
            problems.append("database units %g and %g" % (dbu_a, dbu_b))
        xor = a ^ b
        if not xor.is_empty():
            problems.append("XOR has %d polygons, area %d" % (xor.count(), xor.area()))
        if not b.is_empty() and layers != {layer}:
            problems.append("layers %s, not %s" % (sorted(layers), layer))
        if names != [cell]:
            problems.append("cells %s, not %s" % (names, cell))
        if int(limit) and most > int(limit):
            problems.append("a polygon of %d points" % most)
        if a.area() != b.area():
            problems.append("area %d, not %d" % (b.area(), a.area()))
        print(("FAIL %s: %s" % (path, "; ".join(problems))) if problems else "OK %s" % path)
    except Exception as error:  # a file KLayout cannot read
        print("FAIL %s: %s" % (path, error))
