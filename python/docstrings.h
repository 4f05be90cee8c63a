// The texts help(pixoran) shows. Signatures are written here by hand (the
// generated ones would show every keyword as "object").
#pragma once

namespace pixoran::python {

// The raw literal keeps quotes, backslashes and line breaks as typed and ends only at the
// delimiter )doc followed by a quote, so that sequence must not occur in the text. The table of
// functions repeats the leading parameters of the signatures below, and the list of errors names
// the built-in class each subclass also derives from; a change to a signature or to an error's
// base has to be made here as well. The brightness rule drops the remainder: red 100, green 100,
// blue 102 sum to 302 and count as 100, a feature at threshold 100.
inline constexpr const char* kModuleDoc = R"doc(Pictures to exact mask-layout geometry.

Pixoran turns raster pictures (GIF, PNG, JPEG, BMP, TIFF, ICO) into
rectilinear mask geometry: one box per run of feature pixels, or traced
polygons, written as CIF, GDSII or OASIS. This module is the converter
pixoran-convert as functions on NumPy arrays:

    load(path)                  picture file -> (H, W, 3) uint8 RGB array
    mask(picture, threshold)    picture array -> (H, W) bool array, True = feature
    boxes(mask)                 -> (K, 4) int32 array of row runs x0, y0, x1, y1
    polygons(mask, max_nodes)   -> list of (N, 2) int32 arrays of points
    rectangles(mask)            -> (K, 4) int32 array of merged rectangles
    outlines(mask, max_nodes)   -> list of (N, 2) int32 arrays, one per pixel group
    contours(picture, threshold, invert, tolerance)
                                -> list of (N, 2) float64 arrays, smooth outlines
    export(source, path, ...)   picture file or array -> CIF, GDSII or OASIS file

Coordinates are those of the CIF output in pixels: x to the right, y up,
(0, 0) at the bottom-left corner of the picture, (W, H) at its top-right;
pixel_um= gives float64 micrometres instead. Boxes and polygons come in the
order the exporter writes them. Every function releases the interpreter's
lock while it works.

A pixel is a feature when its brightness (red + green + blue) / 3, remainder
dropped, is at most the threshold (above it with invert=True).

Errors are pixoran.Error, with exactly the message the converter prints;
its subclasses are also ValueError (OptionError, ConvertError,
InvalidGraphicError), OSError (OpenError, ReadError, ExportError) or
MemoryError (OutOfMemoryError).

Example:

    >>> import pixoran
    >>> picture = pixoran.load("examples/chip.bmp")   # (H, W, 3) uint8
    >>> features = pixoran.mask(picture, threshold=100)
    >>> outlines = pixoran.polygons(features, pixel_um=0.5)
    >>> len(outlines), outlines[0].dtype
    (29, dtype('float64'))
    >>> pixoran.export(features, "chip.gds", polygons=True, pixel_nm=500,
    ...                layer=(3, 0), cell="CHIP")
)doc";

// The signature comes directly after the opening parenthesis, so it is the first line help()
// prints, with no blank line before it. The array holds red first, whereas the picture readers'
// Bgr24 rows hold blue first, so the channel order stated here is a promise of its own. The
// example's corner pixel has three different values, 235, 240, 245, and would read 245, 240, 235
// if the channels were swapped. The shape is height before width: chip.bmp is 240 pixels wide and
// 160 high.
inline constexpr const char* kLoadDoc =
    R"doc(load(path, *, background=None, memory_limit=None) -> numpy.ndarray

Read a picture file into an (H, W, 3) uint8 array of red, green, blue, row 0
at the top.

The kind is chosen by the file name's extension (gif, png, jpg/jpeg, bmp,
tif/tiff, ico, any letter case) and read by the converter's own readers with
the same colour rules (PNG gamma and alpha blended over black, GIF
transparency, icon masks, ...).

path: str, bytes or os.PathLike.
background: "black", "white" or "#RRGGBB" (--background): the colour
    transparent PNG, icon and GIF pixels are blended over. Without it black, with
    a UserWarning when the picture has transparent pixels.
memory_limit: the largest buffer to take, in bytes (int) or as text with K,
    M or G ("512M"), for this call only; without it, the memory the system
    reports as available.

Raises InvalidGraphicError ("Unknown picture file extension (.txt)",
"Bitmap image is not valid."), OpenError ('Cannot open file "/x.png". No
such file or directory.'), ReadError ("Stream read error.") and
OutOfMemoryError ("Out of memory.").

Example:

    >>> import pixoran
    >>> picture = pixoran.load("examples/chip.bmp")
    >>> picture.shape, picture.dtype
    ((160, 240, 3), dtype('uint8'))
    >>> picture[0, 0]                     # top-left pixel: red, green, blue
    array([235, 240, 245], dtype=uint8)
    >>> try:
    ...     pixoran.load("notes.txt")
    ... except pixoran.Error as error:
    ...     print(error)
    Unknown picture file extension (.txt)
)doc";

// None, not 127, is the default threshold because a threshold given together with levels is
// refused, so leaving it out must differ from passing 127. In the last example 0, 127, 128 and 255
// times 4, divided by 256, give bands 0, 1, 2 and 3; band 3 is background, hence three masks of
// shape (1, 4). With levels_at=(64, 128), 63 falls in band 0, 64 in band 1 and 128 in band 2, the
// background. Blending 200 at alpha 128 gives (25600 + 127) // 255 = 100. The BLANKLINE markers
// are doctest's notation: a truly blank line would end the expected output.
inline constexpr const char* kMaskDoc =
    R"doc(mask(picture, threshold=None, invert=False, *, dither=None, levels=None, levels_at=None, cumulative=False, colour_layers=None, background=None, memory_limit=None) -> numpy.ndarray

The feature pixels of a picture: an (H, W) bool array, True where geometry
goes, exactly as the converter decides them; for grey levels and colour
layers an (L, H, W) bool array, one mask per layer of the file.

picture: a uint8 array of shape (H, W) (grey), (H, W, 3) (red, green, blue)
    or (H, W, 4) (red, green, blue, alpha, blended over black as the picture
    readers blend it: (c * a + 127) // 255). Any strides (slices, transposes,
    views) are read in place, without a copy.
threshold: 0..255; a pixel is a feature when its brightness
    (red + green + blue) // 3 is at most the threshold (None: 127).
invert: features where the brightness is above the threshold instead.
dither: "bayer2", "bayer4", "bayer8", "bayer16" or "floyd-steinberg"
    (--dither): black pixels whose density follows the brightness, shifted
    by the threshold (127 leaves it as it is).
levels: N grey bands, 2..256 (--levels): band b = brightness * N // 256;
    layer k (index k - 1) holds band k - 1, the brightest band is
    background. A threshold given with it is refused, as the converter
    refuses --threshold with --levels.
levels_at: the band edges of grey levels (--levels-at), brightness values
    1..255 strictly increasing, as (64, 128) or "64,128": band 0 below the
    first edge, band k from edge k up to the next; otherwise as levels.
cumulative: with levels or levels_at, layer k holds every band below k
    (--cumulative).
colour_layers: "#RRGGBB=LAYER,..." as --colour-layers takes it, or a dict
    {"#RRGGBB": LAYER or None}: every pixel goes to the layer of the nearest
    listed colour (a tie to the one listed first), None or "none" is
    background. Layers are counted in the order they are first named;
    colours naming one layer share it. Names as CIF ("L2") or GDSII (2,
    "2/0", (2, 0)) spell them.
background: for (H, W, 4) pictures, the colour alpha blends over, as
    load() takes it (default black, with a UserWarning when some alpha is
    below 255).
(dither, levels, levels_at and colour_layers exclude each other.)

Raises OptionError ("--threshold takes a number from 0 to 255", "--dither
and --levels exclude each other") and ValueError for an array of another
shape or type.

Example:

    >>> import numpy as np, pixoran
    >>> grey = np.array([[0, 127, 128, 255]], dtype=np.uint8)
    >>> pixoran.mask(grey)
    array([[ True,  True, False, False]])
    >>> pixoran.mask(grey, threshold=0, invert=True)
    array([[False,  True,  True,  True]])
    >>> rgba = np.zeros((1, 2, 4), np.uint8); rgba[..., :3] = 255
    >>> rgba[0, 1, 3] = 255                    # only the second pixel is opaque
    >>> pixoran.mask(rgba)                     # transparent white is black
    array([[ True, False]])
    >>> pixoran.mask(grey, levels=4).astype(int)   # bands 0, 1, 2, 3
    array([[[1, 0, 0, 0]],
    <BLANKLINE>
           [[0, 1, 0, 0]],
    <BLANKLINE>
           [[0, 0, 1, 0]]])
)doc";

// The y axis is turned over against the array's rows. In the example H is 2, so the top row lies
// between y = 1 and y = 2: its runs over columns 0 to 1 and column 3 become 0, 1, 2, 2 and 3, 1,
// 4, 2. x1 and y1 are the far edges, one past the last cell, so x1 - x0 is the run's length in
// cells. At 0.5 micrometres per pixel the first box is simply halved, to 0, 0.5, 1, 1.
inline constexpr const char* kBoxesDoc =
    R"doc(boxes(mask, *, pixel_um=None, pixel_nm=None) -> numpy.ndarray

The converter's box geometry of a mask: one box per run of feature cells in a
row, as a (K, 4) int32 array of x0, y0, x1, y1 (x0 < x1, y1 = y0 + 1) in the
order the exporter writes them: the top row first, left to right.

mask: an (H, W) array; bool or uint8 (nonzero is a feature) are read in
    place with any strides, other number types are compared with 0 first.
pixel_um: micrometres per pixel, a number above 0 or a pair (x, y): the
    boxes then come as float64 micrometres.
pixel_nm: the same size in whole nanometres (an int, a whole float or a
    pair), as the converter's --pixel-nm; not with pixel_um.

Coordinates: x to the right, y up, (0, 0) the bottom-left corner of the
picture, so row r of the array (from the top) lies between y = H - 1 - r and
H - r.

Example:

    >>> import numpy as np, pixoran
    >>> features = np.array([[1, 1, 0, 1],
    ...                      [0, 1, 1, 0]], dtype=bool)
    >>> pixoran.boxes(features)
    array([[0, 1, 2, 2],
           [3, 1, 4, 2],
           [1, 0, 3, 1]], dtype=int32)
    >>> pixoran.boxes(features, pixel_um=0.5)[0]
    array([0. , 0.5, 1. , 1. ])
)doc";

// max_nodes is a budget one larger than the most points a polygon can have: the default 200 allows
// 199 points, and the 8191 used for GDSII allows 8190, the figure outlines() takes as its default.
// The ring gives ten points: four outer corners, listed first and counter-clockwise with y up, and
// six for the hole and its zero-width slit. Because the closing point is not repeated, code that
// needs a closed path must add the first point again. The arrays share one buffer, so keeping a
// single one can keep the memory of the whole result. One bit per pixel means 12.5 million bytes
// for 10000 by 10000 pixels.
inline constexpr const char* kPolygonsDoc =
    R"doc(polygons(mask, max_nodes=200, *, pixel_um=None, pixel_nm=None, memory_limit=None) -> list[numpy.ndarray]

The converter's traced polygons of a mask: a list of (N, 2) int32 arrays of
points x, y, each a closed rectilinear outline (the last point joins the
first and is not repeated), counter-clockwise, holes reached by zero-width
slits, in the order the exporter writes them. Every feature cell is covered
by exactly one polygon. The arrays are views of one buffer.

mask: an (H, W) array as for boxes(); it is not changed.
max_nodes: the node budget of one polygon, an int or an integer text,
    clamped to 200..30000 as the converter does (a polygon has at most
    max_nodes - 1 points). For a GDSII file the converter lowers it to 8191.
pixel_um: micrometres per pixel, a number above 0 or a pair (x, y): the
    points then come as float64 micrometres, ready for gdstk.Polygon or a
    gdsfactory component's add_polygon.
pixel_nm: the same size in whole nanometres (an int, a whole float or a
    pair), as the converter's --pixel-nm; not with pixel_um.
memory_limit: as for load(); the tracer takes one bit per pixel.

Raises ConvertError ("''many'' is not a valid integer value.") and
OutOfMemoryError.

Example:

    >>> import numpy as np, pixoran
    >>> ring = np.ones((3, 3), dtype=bool); ring[1, 1] = False
    >>> outlines = pixoran.polygons(ring)
    >>> len(outlines), outlines[0].dtype, outlines[0].shape
    (1, dtype('int32'), (10, 2))
    >>> outlines[0][:4].tolist()                 # from the bottom-left corner
    [[0, 0], [3, 0], [3, 3], [0, 3]]
    >>> [p.shape for p in pixoran.polygons(ring, pixel_um=(0.5, 0.25))]
    [(10, 2)]
)doc";

// Only runs with the same first and last column merge, so a run that widens or shifts by one cell
// starts a new rectangle. In the example the run over columns 0 to 1 occurs in rows 0 and 1 and
// becomes 0, 1, 2, 3, while the last row's run over columns 1 to 2 stays alone despite overlapping
// it. The rectangle at column 3 comes first although it lies further right: in this example the
// order follows where rectangles end, not where they begin. Four row runs thus become three
// rectangles.
inline constexpr const char* kRectanglesDoc =
    R"doc(rectangles(mask, *, pixel_um=None, pixel_nm=None) -> numpy.ndarray

The converter's merged rectangles (--rectangles) of a mask: each row run
merged with the identical runs (same first and last column) of the rows
below, as a (K, 4) int32 array of x0, y0, x1, y1 (x0 < x1, y0 < y1) in the
order the exporter writes them. Coordinates, mask, pixel_um and pixel_nm as for
boxes().

Example:

    >>> import numpy as np, pixoran
    >>> features = np.array([[1, 1, 0, 1],
    ...                      [1, 1, 0, 0],
    ...                      [0, 1, 1, 0]], dtype=bool)
    >>> pixoran.rectangles(features).tolist()
    [[3, 2, 4, 3], [0, 1, 2, 3], [1, 0, 3, 1]]
    >>> len(pixoran.boxes(features))               # one box per row run instead
    4
)doc";

// Connection is by edges, so cells that touch only at a corner belong to different groups. Here
// max_nodes counts vertices, unlike the budget of polygons(), and its default of None stands for
// 8190 instead of 200; a smaller number is raised to 200. In the second example the block over
// columns 0 to 1 and the one over columns 4 to 8 are parted by two empty columns, which gives two
// polygons. Scaling by pixel_um changes the coordinates but not the number of polygons.
inline constexpr const char* kOutlinesDoc =
    R"doc(outlines(mask, max_nodes=None, *, pixel_um=None, pixel_nm=None, memory_limit=None) -> list[numpy.ndarray]

The converter's merged outlines (--outlines) of a mask: one polygon per
group of edge-connected feature cells, its holes joined to it by zero-width
cuts, as a list of (N, 2) int32 point arrays in the order the exporter
writes them. A group over max_nodes vertices (clamped to 200..30000 as the
converter reads --max-nodes; None: 8190, the most a GDSII boundary holds) is
cut into pieces along horizontal grid lines. Coordinates, mask, pixel_um, pixel_nm and memory_limit as for
polygons().

Example:

    >>> import numpy as np, pixoran
    >>> ring = np.ones((3, 3), dtype=bool); ring[1, 1] = False
    >>> outlines = pixoran.outlines(ring)
    >>> len(outlines), outlines[0].dtype
    (1, dtype('int32'))
    >>> blobs = np.zeros((4, 9), dtype=bool); blobs[:, :2] = blobs[1:3, 4:] = True
    >>> len(pixoran.outlines(blobs)), len(pixoran.outlines(blobs, pixel_um=0.5))
    (2, 2)
)doc";

// The contour runs at threshold + 0.5 because brightness is a whole number: no pixel centre can
// then lie exactly on it, and each is clearly inside or outside. In the example brightness grows
// by 12 per pixel of distance, so the level 127.5 is met about 10.6 pixels from the centre; a
// pixel at distance 10 has 120 and is inside, one at distance 11 has 132 and is outside. The comma
// after outline unpacks a list of exactly one polygon and raises an error for any other number.
// The points are float64 even without pixel_um, unlike those of outlines().
inline constexpr const char* kContoursDoc =
    R"doc(contours(picture, threshold=127, invert=False, tolerance=0.5, max_nodes=None, *, pixel_um=None, pixel_nm=None, memory_limit=None) -> list[numpy.ndarray]

The converter's smooth outlines (--smooth) of a picture: the contour of its
brightness ((red + green + blue) // 3) at threshold + 0.5, interpolated
between pixel centres, the region where the brightness is at most the
threshold (invert: above it), simplified within `tolerance` pixels (0.05 to
10) without crossings and without any pixel centre changing side. One
polygon per part of the region, its holes joined by zero-width cuts, as a
list of (N, 2) float64 point arrays in pixel units (x to the right, y up from
the picture's lower-left corner, as outlines() gives them), on a grid of
1/1024 pixel. A polygon over max_nodes points (clamped to 200..30000; None:
8190) is cut into pieces along horizontal lines. picture: (H, W), (H, W, 3)
or (H, W, 4) levels 0..255, or a bool mask (True black). pixel_um and
pixel_nm scale the points as for polygons(); memory_limit as there.

Example:

    >>> import numpy as np, pixoran
    >>> disc = np.fromfunction(lambda y, x: np.hypot(x - 20, y - 20), (41, 41)) * 12
    >>> outline, = pixoran.contours(disc.clip(0, 255).astype(np.uint8), threshold=127)
    >>> outline.dtype, len(outline) < 60
    (dtype('float64'), True)
)doc";

// Each keyword names the converter option it stands for, so a changed default or rule must be
// changed in its entry too. pixel_size is clamped to at least 1 micrometre; finer pixels need
// pixel_nm or pixel_um, as the example's 250 nm does. With levels=3 and layer=(5, 2) the two
// written bands get datatypes 2 and 3, or layers 5 and 6 with layer_per_level. Doses of 0.2 and
// 0.5 become datatypes 200 and 500, and the limit 32.767 gives 32767, the highest datatype the
// layer option takes. Progress stops at 99, so a caller must take the function's return, not a
// value of 100, as completion.
inline constexpr const char* kExportDoc =
    R"doc(export(source, path, *, threshold=None, invert=False, background=None, pixel_size=None, pixel_um=None, pixel_nm=None, max_nodes=None, polygons=False, outlines=False, rectangles=False, smooth=None, halftone=None, dot=None, grid=None, min_width_nm=None, min_space_nm=None, hierarchy=False, format=None, layer=None, cell=None, anchor=None, offset_nm=None, preview=None, dither=None, levels=None, levels_at=None, cumulative=False, layer_per_level=False, dose_datatypes=False, doses=None, curve=None, dose_table=None, colour_layers=None, quiet=False, progress=None, memory_limit=None) -> None

Write a picture's geometry as a CIF, GDSII or OASIS file: pixoran-convert as
a function. The file is byte-identical to the converter's for the same
picture and options, and it is written whole or not at all (an existing file
of the name stays as it was when anything fails).

source: a picture file's name (str, bytes or os.PathLike; read row by row as
    the converter reads it, and naming the cell), a uint8 picture array as
    mask() takes, thresholded the same way, or an (H, W) bool mask, taken
    as it is (threshold and invert then do nothing). An array names the
    cell TOP.
path: the output file; its extension tells the format (.cif, .gds, .gds2,
    .gdsii, .oas, .oasis) unless format= does.

The keyword arguments are the converter's options, with the same defaults
and rules; ints stand for the option texts, pairs for "X,Y" and "N/D":
    threshold   --threshold, 0..255 (127); refused with levels and
                colour_layers, as the converter refuses it
    invert      --invert
    background  --background: "black", "white" or "#RRGGBB", the colour
                transparent pixels are blended over (black)
    pixel_size  --pixel-size, micrometres per pixel, clamped to 1..10000 (10)
    pixel_um    micrometres per pixel, a float or (x, y) of whole
                nanometres, given to the converter as its --pixel-nm
    pixel_nm    --pixel-nm, nanometres per pixel: N or (X, Y), whole floats
                too
    max_nodes   --max-nodes, clamped to 200..30000 (200); outlines without
                it take 8190
    polygons    --polygons: traced polygons instead of one box per row run
    outlines    --outlines: one polygon per group of edge-connected pixels
    rectangles  --rectangles: row runs merged with identical runs below
    smooth      --smooth TOL: smooth outlines of the brightness, simplified
                within TOL pixels, a float from 0.05 to 10
    halftone    --halftone CELL: one halftone dot per cell of CELL pixels,
                its area the cell's darkness or the curve's target
    dot         --dot: "square" or "circle" (square), with halftone
    grid        --grid: "square" or "hex" (square), with halftone
    min_width_nm
                --min-width-nm: whole nanometres, with halftone: no dot
                narrower is written
    min_space_nm
                --min-space-nm: whole nanometres, with halftone: no two
                dots closer
    hierarchy   --hierarchy: with halftone, GDSII or OASIS only: each
                distinct dot written once as a cell and placed by
                reference (arrays for runs of equal dots); flattened, the
                same geometry as without
                (polygons, outlines, rectangles, smooth and halftone
                exclude each other)
    format      --format: "cif", "gds" or "oasis"
    layer       --layer: N or (N, D) for GDSII and OASIS (1/0), a name such
                as "L1" for CIF
    cell        --cell: the GDSII and OASIS cell name
    anchor      --anchor: "bottom-left" (default), "bottom", "center", ...
    offset_nm   --offset-nm: (X, Y) nanometres
    preview     --preview: also write the preview (BMP, or PNG for a .png
                name): black and white, the grey shades of levels or the
                listed colours of colour_layers
    dither      --dither: "bayer2" .. "bayer16" or "floyd-steinberg"
    levels      --levels: N grey levels, one layer each but the brightest
                (CIF layer names as "L1,L2,..."; GDSII and OASIS datatypes
                D, D + 1, ... of layer=)
    levels_at   --levels-at: the band edges of grey levels, brightness
                values 1..255 strictly increasing, as (64, 128, 192) or
                "64,128,192"; otherwise as levels
    cumulative  --cumulative: with levels or levels_at, nested layers
    layer_per_level
                --layer-per-level: with levels or levels_at, layers N,
                N + 1, ... instead of datatypes
    dose_datatypes
                --dose-datatypes: with levels or levels_at, GDSII and
                OASIS, each band on datatype round(1000 * dose) of layer=
                N, the dose from doses or curve
    doses       --doses: one dose per written band, 0..32.767, as
                (0.2, 0.5) or "0.2,0.5"
    curve       --curve: a file of lines "brightness target"; with
                dose_datatypes each band's dose at its mean brightness,
                with halftone the dot's share of its cell
    dose_table  --dose-table: with dose_datatypes, also write the table of
                layer, datatype, dose, lowest and highest brightness
    colour_layers
                --colour-layers: "#RRGGBB=LAYER,..." or a dict, as mask()
                takes it
                (dither, levels, levels_at and colour_layers exclude each
                other; they need a picture, not a mask)
    quiet       --quiet: no UserWarning when GDSII lowers the node budget
progress: called with the position 0..99 as the export goes on; an exception
    it raises (or Ctrl+C) stops the export, leaves no file and propagates.
memory_limit: as for load().
SOURCE_DATE_EPOCH in the environment fixes the date GDSII records, as for
the converter.

Raises OptionError with the converter's usage message ("--layer takes N or
N/D, layer and datatype from 0 to 32767"), ConvertError, the errors of
load(), ExportError ('Cannot create file "/x/out.gds". No such file or
directory.') and OutOfMemoryError.

Example:

    >>> import pixoran
    >>> pixoran.export("examples/chip.bmp", "chip.cif")          # as the converter
    >>> pixoran.export("examples/chip.bmp", "chip.gds", polygons=True, pixel_nm=250,
    ...                layer=(5, 2), cell="CHIP", anchor="center")
    >>> features = pixoran.mask(pixoran.load("examples/chip.bmp"), threshold=90)
    >>> features[:, :10] = False                                 # edit the mask
    >>> steps = []
    >>> pixoran.export(features, "chip.oas", polygons=True, progress=steps.append)
    >>> steps[0], steps[-1] <= 99
    (0, True)
)doc";

// These short texts are ordinary literals, not raw ones: inner quotes need a backslash, and
// neighbouring pieces are joined without a separator, so a piece that breaks between words must
// carry the space itself.
inline constexpr const char* kErrorDoc =
    "Every failure Pixoran reports, with the converter's message. The subclasses tell the kind.";
// Also a ValueError. Since the refusal comes before anything is read or written, an existing
// output file is untouched when this is raised.
inline constexpr const char* kOptionErrorDoc =
    "An option value the converter refuses before it reads or writes anything, with its usage "
    "message (\"--threshold takes a number from 0 to 255\").";
// Also a ValueError. The two single quotes on each side of the value belong to the converter's
// message and are not an escape; collapsing them would make the text differ from what is raised.
inline constexpr const char* kConvertErrorDoc =
    "A pixel size or node count text that is no integer (\"''ten'' is not a valid integer "
    "value.\").";
// Also a ValueError, covering two stages: an extension no reader is chosen for, and a file whose
// reader rejects its content.
inline constexpr const char* kInvalidGraphicErrorDoc =
    "A picture of an unknown kind or whose content its reader rejects (\"Unknown picture file "
    "extension (.txt)\", \"Bitmap image is not valid.\").";
// Also an OSError, so a caller that handles a missing file in the usual Python way catches it too.
// The reason after the file name is the system's own text.
inline constexpr const char* kOpenErrorDoc =
    "A picture file that cannot be opened (\"Cannot open file \"/x.png\". No such file or "
    "directory.\").";
// Also an OSError, and distinct from InvalidGraphicError: here the header was accepted but the
// data after it ran out.
inline constexpr const char* kReadErrorDoc =
    "A picture file that ends before the data its header promised (\"Stream read error.\").";
// Also a MemoryError. The limit is memory_limit where one is given, otherwise the memory the
// system reports as available, so the same call can succeed on one machine and fail on another.
inline constexpr const char* kOutOfMemoryErrorDoc =
    "A picture, mask or result larger than the memory limit (\"Out of memory.\"), raised before "
    "any file is written.";
// Also an OSError, even in the second case, where the coordinates and not the file system are the
// obstacle. Coordinates grow with the pixel size as well as the picture, so a smaller pixel can
// bring a large picture back within range.
inline constexpr const char* kExportErrorDoc =
    "An output file that cannot be written, or a picture too large for the format's coordinates "
    "(\"Cannot create file \"/x/out.gds\". No such file or directory.\").";

}  // namespace pixoran::python
