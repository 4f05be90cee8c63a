"""The module's pictures, masks, boxes and polygons against what the converter makes of the
same picture: its preview and the geometry of its CIF file, read back."""
import subprocess

import numpy as np
import pytest

import pixoran
from conftest import (CONVERT, DATA, converter, read_bmp_features, read_cif, text_like_mask,
                      write_bmp)

# One picture of each kind and colour form the readers deliver.
PICTURES = [
    "gif/welcome2.gif",
    "gif/treescap-interlaced.gif",
    "png/basn0g04.png",
    "png/basn3p02.png",
    "png/basn6a08.png",
    "png/tbrn2c08.png",
    "bmp/pal1.bmp",
    "bmp/pal8rle.bmp",
    "bmp/rgb24.bmp",
    "jpeg/testorig.jpg",
    "tiff/rgb-3c-8b.tiff",
    "tiff/miniswhite-1c-1b.tiff",
    "ico/smile.ico",
    "ico/png-32bpp-alpha.ico",
]
SETTINGS = [pytest.param(127, False, id="t127"), pytest.param(60, True, id="t60-invert")]


def cif_as_polygons(records):
    """Boxes of a polygon-mode file as the 4-corner polygons polygons() gives for them."""
    result = []
    for record in records:
        if record[0] == "B":
            _, x0, y0, x1, y1 = record
            result.append(((x0, y0), (x1, y0), (x1, y1), (x0, y1)))
        else:
            result.append(record[1])
    return result


@pytest.mark.parametrize("threshold,invert", SETTINGS)
@pytest.mark.parametrize("picture", PICTURES)
def test_mask_of_load_is_the_converters_preview(tmp_path, picture, threshold, invert):
    flags = ["--threshold", threshold] + (["--invert"] if invert else [])
    status, _, err = converter(*flags, "--preview", tmp_path / "p.bmp", DATA / picture,
                               tmp_path / "out.cif")
    assert status == 0, err
    rgb = pixoran.load(DATA / picture)
    assert rgb.dtype == np.uint8 and rgb.ndim == 3 and rgb.shape[2] == 3
    assert rgb.flags.c_contiguous and rgb.flags.writeable
    features = pixoran.mask(rgb, threshold, invert)
    assert features.dtype == bool and features.shape == rgb.shape[:2]
    np.testing.assert_array_equal(features, read_bmp_features(tmp_path / "p.bmp"))


@pytest.mark.parametrize("threshold,invert", SETTINGS)
@pytest.mark.parametrize("picture", PICTURES)
def test_boxes_and_polygons_are_the_geometry_of_the_cif_file(tmp_path, picture, threshold,
                                                             invert):
    flags = ["--threshold", threshold] + (["--invert"] if invert else [])
    assert converter(*flags, DATA / picture, tmp_path / "boxes.cif")[0] == 0
    assert converter(*flags, "--polygons", DATA / picture, tmp_path / "polygons.cif")[0] == 0
    features = pixoran.mask(pixoran.load(DATA / picture), threshold, invert)

    boxes = pixoran.boxes(features)
    assert boxes.dtype == np.int32 and boxes.shape[1:] == (4,)
    assert [("B", *b) for b in boxes.tolist()] == read_cif(tmp_path / "boxes.cif")

    polygons = pixoran.polygons(features)
    assert all(p.dtype == np.int32 and p.shape[1:] == (2,) for p in polygons)
    assert [tuple(map(tuple, p.tolist())) for p in polygons] == cif_as_polygons(
        read_cif(tmp_path / "polygons.cif"))


@pytest.mark.parametrize("threshold,invert", SETTINGS)
@pytest.mark.parametrize("picture", PICTURES)
def test_rectangles_and_outlines_are_the_geometry_of_the_cif_file(tmp_path, picture, threshold,
                                                                  invert):
    flags = ["--threshold", threshold] + (["--invert"] if invert else [])
    assert converter(*flags, "--rectangles", DATA / picture, tmp_path / "r.cif")[0] == 0
    assert converter(*flags, "--outlines", DATA / picture, tmp_path / "o.cif")[0] == 0
    features = pixoran.mask(pixoran.load(DATA / picture), threshold, invert)
    rectangles = pixoran.rectangles(features)
    assert rectangles.dtype == np.int32 and rectangles.shape[1:] == (4,)
    assert [("B", *b) for b in rectangles.tolist()] == read_cif(tmp_path / "r.cif")
    outlines = pixoran.outlines(features)
    assert [tuple(map(tuple, p.tolist())) for p in outlines] == cif_as_polygons(
        read_cif(tmp_path / "o.cif"))


@pytest.mark.parametrize("max_nodes", [200, 1000, 30000])
def test_polygons_of_a_text_like_mask_with_budgets(tmp_path, max_nodes):
    features = text_like_mask(180, 260)
    write_bmp(tmp_path / "text.bmp", np.where(features[..., None], 0, 255).astype(np.uint8))
    assert converter("--polygons", "--max-nodes", max_nodes, tmp_path / "text.bmp",
                     tmp_path / "text.cif")[0] == 0
    polygons = pixoran.polygons(features, max_nodes)
    assert [tuple(map(tuple, p.tolist())) for p in polygons] == cif_as_polygons(
        read_cif(tmp_path / "text.cif"))
    assert converter("--outlines", "--max-nodes", max_nodes, tmp_path / "text.bmp",
                     tmp_path / "outlines.cif")[0] == 0
    assert [tuple(map(tuple, p.tolist())) for p in pixoran.outlines(features, max_nodes)] == (
        cif_as_polygons(read_cif(tmp_path / "outlines.cif")))
    # The mask given is left as it was (the tracer works on a mask of its own).
    np.testing.assert_array_equal(features, text_like_mask(180, 260))


def test_polygon_arrays_are_independent_views():
    features = text_like_mask(60, 80)
    polygons = pixoran.polygons(features)
    first = polygons[0].copy()
    polygons[1] += 1000
    np.testing.assert_array_equal(polygons[0], first)


@pytest.mark.parametrize("pixel_um", [0.5, (0.25, 2.0), [3, 1]])
def test_pixel_um_gives_micrometres(pixel_um):
    features = text_like_mask(60, 80, seed=3)
    sx, sy = pixel_um if isinstance(pixel_um, (tuple, list)) else (pixel_um, pixel_um)
    scale = np.array([sx, sy])
    boxes = pixoran.boxes(features, pixel_um=pixel_um)
    assert boxes.dtype == np.float64
    np.testing.assert_array_equal(boxes, pixoran.boxes(features) * np.tile(scale, 2))
    grid = pixoran.polygons(features)
    um = pixoran.polygons(features, pixel_um=pixel_um)
    assert len(um) == len(grid)
    for g, u in zip(grid, um):
        assert u.dtype == np.float64
        np.testing.assert_array_equal(u, g * scale)


@pytest.mark.parametrize("shape", [(0, 0), (0, 5), (5, 0), (1, 1)])
def test_empty_and_tiny_masks(shape):
    features = np.zeros(shape, bool)
    assert pixoran.boxes(features).shape == (0, 4)
    assert pixoran.polygons(features) == []
    if shape == (1, 1):
        features[0, 0] = True
        assert pixoran.boxes(features).tolist() == [[0, 0, 1, 1]]
        assert [p.tolist() for p in pixoran.polygons(features)] == [[[0, 0], [1, 0], [1, 1],
                                                                     [0, 1]]]


def test_outlines_without_a_limit_keep_a_disc_whole_in_every_format(tmp_path):
    # A disc of 2,340 vertices: one outline unless a limit is given.
    n = 1000
    y, x = np.mgrid[:n, :n]
    disc = (x - n / 2 + 0.5) ** 2 + (y - n / 2 + 0.5) ** 2 <= (n / 2) ** 2
    assert len(pixoran.outlines(disc)) == 1
    assert len(pixoran.outlines(disc, 200)) > 1
    write_bmp(tmp_path / "disc.bmp", np.where(disc[..., None], 0, 255).astype(np.uint8))
    for name in ["disc.cif", "disc.gds", "disc.oas"]:
        run = subprocess.run([CONVERT, "--outlines", tmp_path / "disc.bmp", tmp_path / name],
                             capture_output=True, text=True, check=True)
        assert run.stderr == "", name  # no notice: the default fits GDSII
    assert len(cif_as_polygons(read_cif(tmp_path / "disc.cif"))) == 1


@pytest.mark.parametrize("threshold,invert", SETTINGS)
@pytest.mark.parametrize("picture", PICTURES)
def test_contours_are_the_smooth_outlines_of_the_cif_file(tmp_path, picture, threshold, invert):
    # A pixel of 10240 nm is 1024 CIF units, the grid contours() works on.
    flags = ["--threshold", threshold] + (["--invert"] if invert else [])
    assert converter(*flags, "--smooth", "0.5", "--pixel-nm", "10240", DATA / picture,
                     tmp_path / "s.cif")[0] == 0
    contours = pixoran.contours(pixoran.load(DATA / picture), threshold, invert, 0.5)
    assert all(c.dtype == np.float64 and c.shape[1:] == (2,) for c in contours)
    expected = [points for _, points in read_cif(tmp_path / "s.cif", edge=1)]
    assert [tuple(map(tuple, (c * 1024).astype(np.int64).tolist())) for c in contours] == expected


def test_contours_keep_every_pixel_centre_on_its_side():
    # A blurred field with islands in holes: each pixel centre lies inside
    # the contours (by crossings to the right) exactly when it is dark.
    rng = np.random.default_rng(3)
    field = rng.integers(0, 256, (40, 50)).astype(float)
    for _ in range(3):
        field = (field + np.roll(field, 1, 0) + np.roll(field, 1, 1)) / 3
    picture = field.astype(np.uint8)
    for tolerance in (0.05, 1.0, 10.0):
        contours = pixoran.contours(picture, 120, False, tolerance)
        height, width = picture.shape
        for row in range(height):
            y = height - row - 0.5
            for column in range(width):
                x = column + 0.5
                crossings = 0
                for c in contours:
                    a, b = c, np.roll(c, -1, axis=0)
                    spans = (a[:, 1] > y) != (b[:, 1] > y)
                    at = a[spans, 0] + (y - a[spans, 1]) * (b[spans, 0] - a[spans, 0]) / (
                        b[spans, 1] - a[spans, 1])
                    crossings += int(np.count_nonzero(at > x))
                assert (crossings % 2 == 1) == (picture[row, column] <= 120), (tolerance, row,
                                                                              column)
