# KLayout's best OASIS of a layout: read `source`, write `target` at
# compression level 10 (repetitions searched) with CBLOCKs.
#   klayout -b -r bench/klayout_best_oasis.py -rd source=IN -rd target=OUT.oas
import pya

layout = pya.Layout()
layout.read(source)  # noqa: F821 (set by -rd)
options = pya.SaveLayoutOptions()
options.format = "OASIS"
options.oasis_compression_level = 10
options.oasis_write_cblocks = True
layout.write(target, options)  # noqa: F821
