"""Pictures and masks in every layout NumPy makes: shapes, dtypes and strides, read in place."""
import tracemalloc

import numpy as np
import pytest

import pixoran
from conftest import converter, read_bmp_features, text_like_mask, write_bmp


def reference_mask(rgb, threshold, invert):
    brightness = rgb.astype(np.int32).sum(axis=2) // 3
    return (brightness > threshold) if invert else (brightness <= threshold)


def blended(rgba):
    channels = rgba[..., :3].astype(np.uint32)
    alpha = rgba[..., 3:].astype(np.uint32)
    return ((channels * alpha + 127) // 255).astype(np.uint8)


RNG = np.random.default_rng(7)
RGB = RNG.integers(0, 256, (37, 53, 3), dtype=np.uint8)
RGBA = RNG.integers(0, 256, (37, 53, 4), dtype=np.uint8)
GREY = RNG.integers(0, 256, (37, 53), dtype=np.uint8)

# name: (picture as passed, the RGB picture it stands for)
PICTURE_LAYOUTS = {
    "rgb-c-order": (RGB, RGB),
    "rgb-fortran-order": (np.asfortranarray(RGB), RGB),
    "rgb-bgr-view": (RGB[..., ::-1], RGB[..., ::-1]),
    "rgb-rows-reversed": (RGB[::-1], RGB[::-1]),
    "rgb-every-other-column": (RGB[:, ::2], RGB[:, ::2]),
    "rgb-transposed-view": (RGB.transpose(1, 0, 2).copy().transpose(1, 0, 2), RGB),
    "rgb-channels-of-rgba": (RGBA[..., :3], RGBA[..., :3]),
    "rgb-from-list": (RGB[:3, :4].tolist(), RGB[:3, :4]),
    "rgba": (RGBA, blended(RGBA)),
    "rgba-opaque": (np.dstack([RGB, np.full(RGB.shape[:2], 255, np.uint8)]), RGB),
    "rgba-fortran-order": (np.asfortranarray(RGBA), blended(RGBA)),
    "rgba-columns-reversed": (RGBA[:, ::-1], blended(RGBA[:, ::-1])),
    "grey": (GREY, np.dstack([GREY] * 3)),
    "grey-transposed": (GREY.T, np.dstack([GREY.T] * 3)),
    "grey-strided": (GREY[::3, ::-2], np.dstack([GREY[::3, ::-2]] * 3)),
}


@pytest.mark.parametrize("threshold,invert", [(127, False), (0, False), (255, True), (90, True)])
@pytest.mark.parametrize("layout", PICTURE_LAYOUTS)
def test_mask_of_every_layout(layout, threshold, invert):
    picture, rgb = PICTURE_LAYOUTS[layout]
    np.testing.assert_array_equal(pixoran.mask(picture, threshold, invert),
                                  reference_mask(rgb, threshold, invert))


def test_mask_threshold_takes_the_option_text():
    np.testing.assert_array_equal(pixoran.mask(RGB, "90"), pixoran.mask(RGB, 90))


def bands(rgb, levels, invert=False):
    brightness = rgb.astype(np.int32).sum(axis=2) // 3
    return (255 - brightness if invert else brightness) * levels // 256


@pytest.mark.parametrize("layout", ["rgb-c-order", "rgb-bgr-view", "rgba", "grey-strided"])
def test_mask_of_grey_levels(layout):
    picture, rgb = PICTURE_LAYOUTS[layout]
    band = bands(rgb, 4)
    exclusive = pixoran.mask(picture, levels=4)
    nested = pixoran.mask(picture, levels=4, cumulative=True)
    assert exclusive.shape == nested.shape == (3,) + rgb.shape[:2] and exclusive.dtype == bool
    for k in range(3):
        np.testing.assert_array_equal(exclusive[k], band == k)
        np.testing.assert_array_equal(nested[k], band <= k)
    np.testing.assert_array_equal(pixoran.mask(picture, levels=4, invert=True)[0],
                                  bands(rgb, 4, invert=True) == 0)


@pytest.mark.parametrize("edges", [(1, 255), [40, 90, 91, 200], "128"])
def test_mask_of_given_band_edges(edges):
    """Bands cut at given edges: a band is the number of edges at or below the value."""
    rgb = np.arange(256, dtype=np.uint8).reshape(16, 16)
    numbers = [int(n) for n in edges.split(",")] if isinstance(edges, str) else list(edges)
    for invert in (False, True):
        value = 255 - rgb.astype(np.int32) if invert else rgb.astype(np.int32)
        band = sum((value >= edge).astype(np.int32) for edge in numbers)
        layers = pixoran.mask(rgb, levels_at=edges, invert=invert)
        assert layers.shape == (len(numbers), 16, 16)
        for k in range(len(numbers)):
            np.testing.assert_array_equal(layers[k], band == k)


def test_mask_of_colour_layers():
    colours = np.array([[0, 0, 0], [255, 255, 255], [255, 0, 0], [0, 0, 255]])
    distance = ((RGB[:, :, None, :].astype(np.int32) - colours) ** 2).sum(axis=3)
    nearest = distance.argmin(axis=2)  # a tie goes to the colour listed first
    # Red and blue share a layer; layers count in the order they are first named, as in a
    # file; CIF names and GDSII numbers alike.
    for listing in ("#000000=L1,#ffffff=none,#FF0000=L2,#0000ff=L2",
                    {"#000000": 7, "#ffffff": None, "#ff0000": "3/1", "#0000ff": (3, 1)}):
        layers = pixoran.mask(RGB, colour_layers=listing)
        assert layers.shape == (2,) + RGB.shape[:2]
        np.testing.assert_array_equal(layers[0], nearest == 0)
        np.testing.assert_array_equal(layers[1], (nearest == 2) | (nearest == 3))


@pytest.mark.parametrize("method", ["bayer2", "bayer16", "floyd-steinberg"])
def test_mask_of_a_dither_is_the_converters_preview(tmp_path, method):
    picture = tmp_path / "picture.bmp"
    write_bmp(picture, RGB)
    status, _, err = converter("--dither", method, "--threshold", "100", "--preview",
                               tmp_path / "preview.bmp", picture, tmp_path / "out.cif")
    assert status == 0, err
    dithered = pixoran.mask(RGB, 100, dither=method)
    np.testing.assert_array_equal(dithered, read_bmp_features(tmp_path / "preview.bmp"))
    # The strided views of the same picture are read the same way.
    np.testing.assert_array_equal(pixoran.mask(np.asfortranarray(RGB), 100, dither=method),
                                  dithered)


MASK = text_like_mask(50, 70, seed=5)
# name: mask as passed (all standing for MASK)
MASK_LAYOUTS = {
    "bool": MASK,
    "uint8-ones": MASK.astype(np.uint8),
    "uint8-255": MASK.astype(np.uint8) * 255,
    "int64": MASK.astype(np.int64) * -3,
    "float32": MASK.astype(np.float32) * 0.5,
    "fortran-order": np.asfortranarray(MASK),
    "transposed-view": MASK.T.copy().T,
    "every-other-column": np.repeat(MASK, 2, axis=1)[:, ::2],
    "reversed-twice": MASK[::-1, ::-1].copy()[::-1, ::-1],
    "list": MASK.tolist(),
}


@pytest.mark.parametrize("layout", MASK_LAYOUTS)
def test_boxes_and_polygons_of_every_mask_layout(layout):
    given = MASK_LAYOUTS[layout]
    np.testing.assert_array_equal(pixoran.boxes(given), pixoran.boxes(MASK))
    expected = pixoran.polygons(MASK)
    got = pixoran.polygons(given)
    assert len(got) == len(expected)
    for g, e in zip(got, expected):
        np.testing.assert_array_equal(g, e)


def test_boxes_follow_the_rows_of_a_flipped_view():
    # Row 0 of the array is the top of the picture, whatever the strides say.
    flipped = MASK[::-1]
    boxes = pixoran.boxes(flipped)
    height = MASK.shape[0]
    mirrored = pixoran.boxes(np.ascontiguousarray(flipped))
    np.testing.assert_array_equal(boxes, mirrored)
    rebuilt = np.zeros_like(MASK)
    for x0, y0, x1, y1 in boxes:
        rebuilt[height - y1: height - y0, x0:x1] = True
    np.testing.assert_array_equal(rebuilt, flipped)


@pytest.mark.parametrize("function", ["mask", "boxes", "polygons"])
def test_arrays_in_the_needed_layout_are_not_copied(function):
    # A strided view (every other row, reversed columns) of 24 MB: reading it
    # must not take a copy of it, which NumPy's allocations would show.
    if function == "mask":
        big = np.zeros((4000, 2000, 3), np.uint8)[::2, ::-1]
    else:
        big = np.zeros((8000, 3000), bool)[::2, ::-1]
    call = getattr(pixoran, function)
    tracemalloc.start()
    try:
        call(big)
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert peak < big.nbytes // 20


def test_mask_converts_other_integer_pictures_with_levels():
    np.testing.assert_array_equal(pixoran.mask(RGB.astype(np.int16), 100), pixoran.mask(RGB, 100))
    with pytest.raises(ValueError) as error:
        pixoran.mask(np.array([[0, 256]]))
    assert str(error.value) == "mask() takes picture levels from 0 to 255, not 0 to 256"


BAD_PICTURES = [
    pytest.param(np.zeros((4, 4, 2), np.uint8), "(4, 4, 2) and dtype uint8", id="two-channels"),
    pytest.param(np.zeros((4, 4, 3)), "(4, 4, 3) and dtype float64", id="float"),
    pytest.param(np.zeros((4, 4), bool), "(4, 4) and dtype bool", id="bool"),
    pytest.param(np.zeros(4, np.uint8), "(4,) and dtype uint8", id="one-dimensional"),
]


@pytest.mark.parametrize("picture,described", BAD_PICTURES)
def test_mask_refuses_what_is_no_picture(picture, described):
    with pytest.raises(ValueError) as error:
        pixoran.mask(picture)
    assert str(error.value) == (
        "mask() takes a picture of shape (H, W), (H, W, 3) or (H, W, 4) with levels 0..255 "
        "(uint8), not an array of shape " + described)


@pytest.mark.parametrize("function", ["boxes", "polygons"])
def test_geometry_refuses_what_is_no_mask(function):
    with pytest.raises(ValueError) as error:
        getattr(pixoran, function)(np.zeros((4, 4, 3), bool))
    assert str(error.value) == (
        f"{function}() takes a mask of shape (H, W), not an array of shape (4, 4, 3) and dtype "
        "bool; "
        "make one with pixoran.mask(picture)")
    with pytest.raises(TypeError):
        getattr(pixoran, function)(np.array([["a", "b"]]))


def test_threads_work_side_by_side_with_limits_of_their_own():
    # The functions release the interpreter's lock; a memory limit holds for
    # its own call only, never for a call on another thread.
    from concurrent.futures import ThreadPoolExecutor

    features = text_like_mask(400, 600, seed=9)
    expected = [p.tolist() for p in pixoran.polygons(features)]

    def limited(_):
        with pytest.raises(pixoran.OutOfMemoryError):
            pixoran.polygons(features, memory_limit="1K")
        return None

    def unlimited(_):
        return [p.tolist() for p in pixoran.polygons(features)]

    with ThreadPoolExecutor(4) as pool:
        results = [pool.submit(limited if i % 2 else unlimited, i) for i in range(16)]
        for i, result in enumerate(results):
            assert result.result() == (None if i % 2 else expected)
