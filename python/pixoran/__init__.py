# The package around the extension: it re-exports the functions and error
# types under the name scripts import, with the extension's documentation.
from . import _pixoran
from ._pixoran import (
    ConvertError,
    Error,
    ExportError,
    InvalidGraphicError,
    OpenError,
    OptionError,
    OutOfMemoryError,
    ReadError,
    boxes,
    contours,
    export,
    load,
    mask,
    outlines,
    polygons,
    rectangles,
)

__doc__ = _pixoran.__doc__
__version__ = "4.0.0"
__all__ = [
    "load",
    "mask",
    "boxes",
    "polygons",
    "rectangles",
    "outlines",
    "contours",
    "export",
    "Error",
    "OptionError",
    "ConvertError",
    "InvalidGraphicError",
    "OpenError",
    "ReadError",
    "OutOfMemoryError",
    "ExportError",
]

# help() and tracebacks name the functions as scripts call them.
for _function in (load, mask, boxes, polygons, rectangles, outlines, contours, export):
    _function.__module__ = __name__
del _function
