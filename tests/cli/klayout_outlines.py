# Run by KLayout in batch mode (klayout -b -r klayout_outlines.py -rd
# pairs=BOXES.cif:OUTLINES.cif,... -rd gds=SCRATCH.gds): compares merged
# outlines with the exact pixels (the box-mode file of the same picture) and
# with KLayout's own merge of those pixels. One run serves many files, since
# KLayout takes seconds to start.
#
# Prints one line per pair: "OUTLINES.cif xor=<area of the symmetric
# difference> overlap=<area covered more than once> ours=<points of our
# records> klayout=<points of the merged pixels as KLayout's GDSII writer
# writes them (default options), read back>".
import pya


def region_of(path):
    layout = pya.Layout()
    layout.read(path)
    region = pya.Region()
    # One layer, one cell in our files.
    for cell in layout.each_cell():
        for layer in layout.layer_indexes():
            region.insert(cell.begin_shapes_rec(layer))
    return layout, region


def points_of(layout):
    total = 0
    for cell in layout.each_cell():
        for layer in layout.layer_indexes():
            for shape in cell.shapes(layer).each():
                if shape.is_box():
                    total += 4
                elif shape.is_polygon() or shape.is_simple_polygon():
                    total += shape.simple_polygon.num_points() if shape.is_simple_polygon() \
                        else shape.polygon.num_points()
    return total


def compare(boxes, outlines):
    _, pixels = region_of(boxes)
    ours_layout, _ = region_of(outlines)

    # Our records one by one, each without merging: their areas must add up to the
    # pixels' area, and their union must be the pixels.
    ours = pya.Region()
    ours.merged_semantics = False
    area = 0
    for cell in ours_layout.each_cell():
        for layer in ours_layout.layer_indexes():
            for shape in cell.shapes(layer).each():
                polygon = shape.polygon
                ours.insert(polygon)
                area += polygon.area()
    pixels_area = pixels.merged().area()
    xor = (pixels ^ ours.merged()).area()
    overlap = area - pixels_area

    # KLayout's merge written to GDSII with its default options, read back.
    merged = pixels.merged()
    out = pya.Layout()
    out.dbu = ours_layout.dbu
    top = out.create_cell("TOP")
    top.shapes(out.layer(1, 0)).insert(merged)
    out.write(gds)
    back = pya.Layout()
    back.read(gds)
    print("%s xor=%d overlap=%d ours=%d klayout=%d" % (outlines, xor, overlap,
                                                        points_of(ours_layout), points_of(back)))


for pair in pairs.split(","):
    compare(*pair.split(":"))
