# Run by KLayout in batch mode (klayout -b -r klayout_smooth_dump.py -rd
# jobs=IN -rd out=OUT). IN is JSON {"files": [path, ...], "booleans": [{"op":
# "and"|"xor", "a": [path, [layer, ...]], "b": [path, [layer, ...]]}, ...]};
# a layer is "L/D" or, for a named layer, its name. OUT gets, per file, its
# database unit in nanometres and per layer the shapes as read ("records")
# and the merged region ("merged"), each polygon as {"hull": points,
# "holes": [points, ...]} in database units, with the areas (twice the area,
# exact in integers) and counts the checks need; per boolean the same of its
# result. "slanted" lists the edges where records meet that are not
# horizontal (pieces are cut along horizontal lines only).
import json

import pya


def layer_key(info):
    return "%d/%d" % (info.layer, info.datatype) if info.layer >= 0 else info.name


def points(sequence):
    return [[p.x, p.y] for p in sequence]


def polygon_json(polygon):
    return {"hull": points(polygon.each_point_hull()),
            "holes": [points(polygon.each_point_hole(i)) for i in range(polygon.holes())]}


def read_layers(path):
    layout = pya.Layout()
    layout.read(path)
    layers = {}
    for index in layout.layer_indexes():
        key = layer_key(layout.get_info(index))
        shapes = []
        for cell in layout.top_cells():
            it = cell.begin_shapes_rec(index)
            while not it.at_end():
                shape = it.shape()
                kind = "box" if shape.is_box() else "polygon" if shape.is_polygon() else "other"
                shapes.append((kind, shape.polygon.transformed(it.trans())))
                it.next()
        if shapes:
            layers.setdefault(key, []).extend(shapes)
    return layout.dbu, layers


def area2(region):
    return sum(p.area2() for p in region.each())


def region_of(layers, keys):
    region = pya.Region()
    for key in keys:
        for _, polygon in layers.get(key, []):
            region.insert(polygon)
    return region


jobs = json.load(open(jobs, encoding="utf-8"))
result = {"files": {}, "booleans": []}
read = {}
for path in jobs["files"]:
    try:
        dbu, layers = read_layers(path)
    except Exception as error:  # a file KLayout cannot read
        result["files"][path] = {"error": str(error)}
        continue
    read[path] = layers
    entry = {"dbu_nm": dbu * 1000.0, "layers": {}}
    for key, shapes in layers.items():
        region = region_of(layers, [key])
        merged = region.merged()
        records, slanted = [], []
        for kind, polygon in shapes:
            alone = pya.Region(polygon).merged()
            slanted += [[e.x1, e.y1, e.x2, e.y2] for e in (alone.edges() - merged.edges()).each()
                        if e.dy() != 0]
            records.append(dict(polygon_json(polygon), kind=kind,
                                points=polygon.num_points(),
                                merged_area2=area2(alone), merged_count=alone.count(),
                                merged_holes=sum(p.holes() for p in alone.each())))
        entry["layers"][key] = {
            "records": records,
            "merged": [polygon_json(p) for p in merged.each()],
            "merged_area2": area2(merged),
            "coherent_count": region.merged(True, 0).count(),
            "slanted": slanted,
        }
    result["files"][path] = entry
for job in jobs["booleans"]:
    (path_a, keys_a), (path_b, keys_b) = job["a"], job["b"]
    if path_a not in read or path_b not in read:
        result["booleans"].append({"error": "file not read"})
        continue
    a, b = region_of(read[path_a], keys_a), region_of(read[path_b], keys_b)
    found = (a & b) if job["op"] == "and" else (a ^ b)
    result["booleans"].append({"area2": area2(found), "count": found.count()})
with open(out, "w", encoding="utf-8") as f:
    json.dump(result, f)
