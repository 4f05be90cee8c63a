# Type hints of the pixoran package (the functions live in the extension).
import os
from typing import Callable, Mapping, Sequence, Union

import numpy as np
import numpy.typing as npt

__version__: str

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
_IntText = Union[int, str]
_Pair = Union[int, tuple[int, int], Sequence[int], str]
_PixelUm = Union[float, tuple[float, float], None]
_PixelNm = Union[int, float, tuple[Union[int, float], Union[int, float]], None]
_ColourLayers = Union[str, Mapping[str, Union[_Pair, None]]]

class Error(Exception): ...
class OptionError(Error, ValueError): ...
class ConvertError(Error, ValueError): ...
class InvalidGraphicError(Error, ValueError): ...
class OpenError(Error, OSError): ...
class ReadError(Error, OSError): ...
class OutOfMemoryError(Error, MemoryError): ...
class ExportError(Error, OSError): ...

def load(
    path: _Path, *, background: str | None = None, memory_limit: _IntText | None = None
) -> npt.NDArray[np.uint8]:
    """Read a picture file into an (H, W, 3) uint8 RGB array, row 0 at the top."""

def mask(
    picture: npt.ArrayLike,
    threshold: _IntText | None = None,
    invert: bool = False,
    *,
    dither: str | None = None,
    levels: _IntText | None = None,
    levels_at: Sequence[int] | str | None = None,
    cumulative: bool = False,
    colour_layers: _ColourLayers | None = None,
    background: str | None = None,
    memory_limit: _IntText | None = None,
) -> npt.NDArray[np.bool_]:
    """The feature pixels of an (H, W), (H, W, 3) or (H, W, 4) uint8 picture: (H, W), or
    (L, H, W) for levels and colour_layers."""

def boxes(
    mask: npt.ArrayLike, *, pixel_um: _PixelUm = None, pixel_nm: _PixelNm = None
) -> npt.NDArray[np.int32] | npt.NDArray[np.float64]:
    """One box x0, y0, x1, y1 per row run of the mask, in the exporter's order."""

def polygons(
    mask: npt.ArrayLike,
    max_nodes: _IntText = 200,
    *,
    pixel_um: _PixelUm = None,
    pixel_nm: _PixelNm = None,
    memory_limit: _IntText | None = None,
) -> list[npt.NDArray[np.int32]] | list[npt.NDArray[np.float64]]:
    """The traced polygons of the mask, (N, 2) point arrays in the exporter's order."""

def rectangles(
    mask: npt.ArrayLike, *, pixel_um: _PixelUm = None, pixel_nm: _PixelNm = None
) -> npt.NDArray[np.int32] | npt.NDArray[np.float64]:
    """Row runs merged with the identical runs below, x0, y0, x1, y1, in the exporter's order."""

def outlines(
    mask: npt.ArrayLike,
    max_nodes: _IntText | None = None,
    *,
    pixel_um: _PixelUm = None,
    pixel_nm: _PixelNm = None,
    memory_limit: _IntText | None = None,
) -> list[npt.NDArray[np.int32]] | list[npt.NDArray[np.float64]]:
    """One polygon per group of edge-connected feature cells, in the exporter's order."""

def contours(
    picture: npt.ArrayLike,
    threshold: _IntText = 127,
    invert: bool = False,
    tolerance: float = 0.5,
    max_nodes: _IntText | None = None,
    *,
    pixel_um: _PixelUm = None,
    pixel_nm: _PixelNm = None,
    memory_limit: _IntText | None = None,
) -> list[npt.NDArray[np.float64]]:
    """Smooth outlines of the picture's brightness, (N, 2) float64 arrays in pixel units."""

def export(
    source: _Path | npt.ArrayLike,
    path: _Path,
    *,
    threshold: _IntText | None = None,
    invert: bool = False,
    background: str | None = None,
    pixel_size: _IntText | None = None,
    pixel_um: _PixelUm = None,
    pixel_nm: _PixelNm | str = None,
    max_nodes: _IntText | None = None,
    polygons: bool = False,
    outlines: bool = False,
    rectangles: bool = False,
    smooth: float | None = None,
    halftone: _IntText | None = None,
    dot: str | None = None,
    grid: str | None = None,
    min_width_nm: _IntText | None = None,
    min_space_nm: _IntText | None = None,
    hierarchy: bool = False,
    format: str | None = None,
    layer: _Pair | None = None,
    cell: str | None = None,
    anchor: str | None = None,
    offset_nm: _Pair | None = None,
    preview: _Path | None = None,
    dither: str | None = None,
    levels: _IntText | None = None,
    levels_at: Sequence[int] | str | None = None,
    cumulative: bool = False,
    layer_per_level: bool = False,
    dose_datatypes: bool = False,
    doses: Sequence[float] | str | None = None,
    curve: _Path | None = None,
    dose_table: _Path | None = None,
    colour_layers: _ColourLayers | None = None,
    quiet: bool = False,
    progress: Callable[[int], object] | None = None,
    memory_limit: _IntText | None = None,
) -> None:
    """Write the geometry of a picture file or array as a CIF, GDSII or OASIS file."""
