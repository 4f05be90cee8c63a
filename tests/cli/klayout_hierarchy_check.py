# Run by KLayout in batch mode (klayout -b -r klayout_hierarchy_check.py -rd
# checks=FILE). FILE is a JSON list of {flat, hierarchy}: the same dots
# written flat and by reference. The hierarchical file must have one top
# cell, named as the flat file's, and other cells; flattened, every layer's
# geometry must XOR to nothing against the flat file's, with as many
# polygons of the same total area. Prints "OK <file>" or "FAIL <file>:
# <why>" per entry.
import json

import pya


def layers(layout, top):
    """(layer, datatype) -> the polygons of the top cell and all below, as they are."""
    found = {}
    for index in layout.layer_indexes():
        info = layout.get_info(index)
        region = pya.Region(top.begin_shapes_rec(index))
        region.merged_semantics = False
        if not region.is_empty():
            found[(info.layer, info.datatype)] = region
    return found


for check in json.load(open(checks, encoding="utf-8")):
    path = check["hierarchy"]
    try:
        problems = []
        flat = pya.Layout()
        flat.read(check["flat"])
        deep = pya.Layout()
        deep.read(path)
        tops = deep.top_cells()
        flat_top = flat.top_cells()[0]
        if len(tops) != 1 or tops[0].name != flat_top.name:
            problems.append("top cells %s, not %s" % ([c.name for c in tops], flat_top.name))
        if deep.cells() < 2:
            problems.append("no cells besides the top one")
        top = tops[0]
        deep.flatten(top.cell_index(), -1, True)
        expected = layers(flat, flat_top)
        got = layers(deep, top)
        if sorted(expected) != sorted(got):
            problems.append("layers %s, not %s" % (sorted(got), sorted(expected)))
        for key in expected:
            if key not in got:
                continue
            a, b = expected[key], got[key]
            xor = (a ^ b)
            xor.merged_semantics = True
            if not xor.is_empty():
                problems.append("layer %s: XOR leaves %d polygons, area %d" %
                                (key, xor.count(), xor.area()))
            if a.count() != b.count():
                problems.append("layer %s: %d polygons, not %d" % (key, b.count(), a.count()))
            area_a = sum(p.area() for p in a.each())
            area_b = sum(p.area() for p in b.each())
            if area_a != area_b:
                problems.append("layer %s: polygon area %d, not %d" % (key, area_b, area_a))
        print(("FAIL %s: %s" % (path, "; ".join(problems))) if problems else ("OK " + path))
    except Exception as error:  # a file KLayout cannot read is a failure too
        print("FAIL %s: %s" % (path, error))
