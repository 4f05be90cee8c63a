"""export(): the converter's bytes for the same picture and options, from a file, a picture array
or a mask; the budget notice; progress, and a progress callable that stops the export."""
import subprocess
import warnings

import numpy as np
import pytest

import pixoran
from conftest import CONVERT, DATA, converter, write_bmp

# id: (export keywords, the converter's arguments, output extension)
OPTIONS = {
    "cif-boxes": ({}, [], "cif"),
    "cif-polygons": ({"polygons": True}, ["--polygons"], "cif"),
    "cif-everything": ({"polygons": True, "threshold": 90, "invert": True, "pixel_size": "$14",
                        "max_nodes": 450, "layer": "CM1", "anchor": "center",
                        "offset_nm": (-1230, 40)},
                       ["--polygons", "--threshold", "90", "--invert", "--pixel-size", "$14",
                        "--max-nodes", "450", "--layer", "CM1", "--anchor", "center",
                        "--offset-nm", "-1230,40"], "cif"),
    "cif-clamped-texts": ({"pixel_size": 0, "max_nodes": "99999", "polygons": True},
                          ["--pixel-size", "0", "--max-nodes", "99999", "--polygons"], "cif"),
    "gds-boxes": ({"pixel_nm": (250, 500), "layer": (3, 7), "cell": "LOGO_1"},
                  ["--pixel-nm", "250,500", "--layer", "3/7", "--cell", "LOGO_1"], "gds"),
    "gds-polygons-budget": ({"polygons": True, "max_nodes": 30000, "quiet": True, "pixel_nm": 7,
                             "anchor": "top-right"},
                            ["--polygons", "--max-nodes", "30000", "--pixel-nm", "7",
                             "--anchor", "top-right"], "gds"),
    "gds-format-named": ({"format": "GDSII", "layer": "12"},
                         ["--format", "GDSII", "--layer", "12"], "gds2"),
    "cif-outlines": ({"outlines": True, "max_nodes": 300}, ["--outlines", "--max-nodes", "300"],
                     "cif"),
    "gds-rectangles": ({"rectangles": True, "pixel_nm": 100}, ["--rectangles", "--pixel-nm", "100"],
                       "gds"),
    "oasis-outlines": ({"outlines": True, "layer": 4}, ["--outlines", "--layer", "4"], "oasis"),
    "oasis-boxes": ({"layer": "2/1", "offset_nm": "5,-5"},
                    ["--layer", "2/1", "--offset-nm", "5,-5"], "oas"),
    "oasis-polygons": ({"polygons": True, "max_nodes": 1000, "pixel_nm": "1000,3",
                        "anchor": "bottom"},
                       ["--polygons", "--max-nodes", "1000", "--pixel-nm", "1000,3",
                        "--anchor", "bottom"], "oasis"),
    "cif-dither": ({"dither": "bayer4", "threshold": 100},
                   ["--dither", "bayer4", "--threshold", "100"], "cif"),
    "gds-error-diffusion-polygons": ({"dither": "floyd-steinberg", "polygons": True,
                                      "invert": True},
                                     ["--dither", "floyd-steinberg", "--polygons", "--invert"],
                                     "gds"),
    "cif-levels": ({"levels": 4, "layer": "L1,L2,L3"}, ["--levels", "4", "--layer", "L1,L2,L3"],
                   "cif"),
    "gds-levels-nested-outlines": ({"levels": 3, "cumulative": True, "layer_per_level": True,
                                    "layer": "5/2", "outlines": True},
                                   ["--levels", "3", "--cumulative", "--layer-per-level",
                                    "--layer", "5/2", "--outlines"], "gds"),
    "oasis-colour-layers": ({"colour_layers": "#000000=1/0,#ffffff=none,#ff0000=2",
                             "rectangles": True},
                            ["--colour-layers", "#000000=1/0,#ffffff=none,#ff0000=2",
                             "--rectangles"], "oasis"),
    "cif-colour-mapping": ({"colour_layers": {"#000000": "L1", "#FFFFFF": None, "#00ff00": "L1"}},
                           ["--colour-layers", "#000000=L1,#FFFFFF=none,#00ff00=L1"], "cif"),
    "oasis-smooth": ({"smooth": 0.5, "max_nodes": 300}, ["--smooth", "0.5", "--max-nodes", "300"],
                     "oas"),
    "cif-smooth-invert": ({"smooth": 2, "invert": True, "threshold": 100},
                          ["--smooth", "2", "--invert", "--threshold", "100"], "cif"),
    "gds-smooth-levels": ({"smooth": 0.25, "levels": 5, "pixel_nm": 500},
                          ["--smooth", "0.25", "--levels", "5", "--pixel-nm", "500"], "gds"),
    "cif-levels-at": ({"levels_at": (40, 90, 91, 200), "invert": True},
                      ["--levels-at", "40,90,91,200", "--invert"], "cif"),
    "gds-smooth-levels-at": ({"smooth": 0.5, "levels_at": "60,160", "pixel_nm": 500},
                             ["--smooth", "0.5", "--levels-at", "60,160", "--pixel-nm", "500"],
                             "gds"),
    "gds-halftone": ({"halftone": 3, "threshold": 110, "layer": (4, 1)},
                     ["--halftone", "3", "--threshold", "110", "--layer", "4/1"], "gds"),
    "oasis-halftone-hex-circles": ({"halftone": "5", "dot": "circle", "grid": "hex",
                                    "invert": True},
                                   ["--halftone", "5", "--dot", "circle", "--grid", "hex",
                                    "--invert"], "oas"),
    "gds-halftone-rules": ({"halftone": 4, "dot": "circle", "min_width_nm": 150,
                            "min_space_nm": "200", "pixel_nm": 300},
                           ["--halftone", "4", "--dot", "circle", "--min-width-nm", "150",
                            "--min-space-nm", "200", "--pixel-nm", "300"], "gds"),
    "oasis-halftone-hierarchy": ({"halftone": 4, "dot": "circle", "hierarchy": True},
                                 ["--halftone", "4", "--dot", "circle", "--hierarchy"], "oas"),
    "gds-halftone-hierarchy": ({"halftone": 3, "grid": "hex", "hierarchy": True},
                               ["--halftone", "3", "--grid", "hex", "--hierarchy"], "gds"),
    "oasis-dose-datatypes": ({"levels_at": [100, 200], "dose_datatypes": True,
                              "doses": (0.25, 1.5), "layer": 7, "polygons": True},
                             ["--levels-at", "100,200", "--dose-datatypes", "--doses", "0.25,1.5",
                              "--layer", "7", "--polygons"], "oas"),
}
PICTURES = ["gif/welcome2.gif", "png/basn6a08.png", "jpeg/testorig.jpg", "bmp/pal1.bmp"]


def converter_bytes(tmp_path, picture, arguments, extension):
    out = tmp_path / f"converter.{extension}"
    status, _, err = converter(*arguments, picture, out)
    assert status == 0, err
    return out.read_bytes()


@pytest.mark.usefixtures("source_date_epoch")
@pytest.mark.parametrize("picture", PICTURES)
@pytest.mark.parametrize("option", OPTIONS)
def test_export_of_a_file_is_the_converters_file(tmp_path, option, picture):
    keywords, arguments, extension = OPTIONS[option]
    expected = converter_bytes(tmp_path, DATA / picture, arguments, extension)
    out = tmp_path / f"module.{extension}"
    assert pixoran.export(DATA / picture, out, **keywords) is None
    assert out.read_bytes() == expected
    # str and bytes names as well as paths.
    pixoran.export(str(DATA / picture), bytes(out), **keywords)
    assert out.read_bytes() == expected


@pytest.mark.usefixtures("source_date_epoch")
@pytest.mark.parametrize("option", ["cif-everything", "gds-boxes", "oasis-polygons",
                                    "gds-rectangles", "oasis-outlines", "cif-dither",
                                    "gds-error-diffusion-polygons", "gds-levels-nested-outlines",
                                    "oasis-colour-layers", "cif-levels-at",
                                    "oasis-dose-datatypes", "gds-halftone"])
@pytest.mark.parametrize("picture", PICTURES)
def test_export_of_arrays_is_the_converters_file(tmp_path, option, picture):
    keywords, arguments, extension = OPTIONS[option]
    keywords = {"cell": "PIC", **keywords}
    if extension != "cif":
        arguments = ["--cell", "PIC", *arguments]
    expected = converter_bytes(tmp_path, DATA / picture, arguments, extension)
    rgb = pixoran.load(DATA / picture)
    out = tmp_path / f"module.{extension}"
    sources = {
        "rgb": rgb,
        "rgb-fortran": np.asfortranarray(rgb),
        "rgba-opaque": np.dstack([rgb, np.full(rgb.shape[:2], 255, np.uint8)]),
        "grey": rgb[:, :, 1],
        "mask": pixoran.mask(rgb, keywords.get("threshold", 127), keywords.get("invert", False)),
    }
    modes = ("dither", "levels", "levels_at", "colour_layers", "halftone")
    if any(mode in keywords for mode in modes):
        # A mask is black and white already: the modes make theirs from a picture.
        mask = sources.pop("mask")
        with pytest.raises(pixoran.OptionError, match="makes its (mask|dots) from a picture"):
            pixoran.export(mask, out, **keywords)
    # A grey array is its own picture; its file is the converter's for the picture's green.
    grey = sources.pop("grey")
    if "colour_layers" not in keywords:
        pixoran.export(grey, out, **keywords)
        pixoran.export(np.dstack([grey] * 3), out.with_suffix(".rgb." + extension), **keywords)
        assert out.read_bytes() == out.with_suffix(".rgb." + extension).read_bytes()
    for name, source in sources.items():
        if name == "mask":
            keywords = {k: v for k, v in keywords.items() if k not in ("threshold", "invert")}
        pixoran.export(source, out, **keywords)
        assert out.read_bytes() == expected, name


# id: (export keywords, the converter's arguments)
PREVIEW_MODES = {
    "threshold": ({"threshold": 100}, ["--threshold", "100"]),
    "dither": ({"threshold": 100, "dither": "bayer8"}, ["--threshold", "100", "--dither", "bayer8"]),
    "levels": ({"levels": 5}, ["--levels", "5"]),
    "colours": ({"colour_layers": "#000000=L1,#ffffff=none,#ff0000=L2"},
                ["--colour-layers", "#000000=L1,#ffffff=none,#ff0000=L2"]),
}


# A mask is given only with the threshold: the other modes make theirs from a picture.
@pytest.mark.parametrize("source,mode", [(source, mode) for mode in PREVIEW_MODES
                                         for source in ("file", "array", "mask")
                                         if source != "mask" or mode == "threshold"])
def test_preview_is_the_converters(tmp_path, source, mode):
    keywords, arguments = PREVIEW_MODES[mode]
    picture = DATA / "png/basn6a08.png"
    assert converter("--preview", tmp_path / "c.png", *arguments, picture,
                     tmp_path / "c.cif")[0] == 0
    given = {"file": picture, "array": pixoran.load(picture),
             "mask": pixoran.mask(pixoran.load(picture), 100)}[source]
    pixoran.export(given, tmp_path / "m.cif", preview=tmp_path / "m.png", **keywords)
    assert (tmp_path / "m.png").read_bytes() == (tmp_path / "c.png").read_bytes()
    assert (tmp_path / "m.cif").read_bytes() == (tmp_path / "c.cif").read_bytes()


def test_a_lowered_budget_is_a_warning_unless_quiet(tmp_path):
    picture = DATA / "gif/welcome2.gif"
    # Without --quiet, which would hide the notice.
    notice = subprocess.run([CONVERT, "--polygons", "--max-nodes", "20000", picture,
                             tmp_path / "c.gds"], capture_output=True, text=True).stderr
    assert notice.startswith("pixoran-convert: GDSII holds at most 8190 points")
    with pytest.warns(UserWarning) as caught:
        pixoran.export(picture, tmp_path / "m.gds", polygons=True, max_nodes=20000)
    assert [str(w.message) for w in caught] == [notice.splitlines()[0][len("pixoran-convert: "):]]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        pixoran.export(picture, tmp_path / "m.gds", polygons=True, max_nodes=20000, quiet=True)
        pixoran.export(picture, tmp_path / "m.gds", polygons=True, max_nodes=8191)
        # As an error, the warning stops the export before the file is touched.
        (tmp_path / "m.gds").unlink()
        with pytest.raises(UserWarning):
            pixoran.export(picture, tmp_path / "m.gds", polygons=True, max_nodes=20000)
        assert not (tmp_path / "m.gds").exists()


@pytest.mark.parametrize("polygons", [False, True], ids=["boxes", "polygons"])
def test_progress_positions(tmp_path, polygons):
    steps = []
    pixoran.export(DATA / "jpeg/testorig.jpg", tmp_path / "out.oas", polygons=polygons,
                   progress=steps.append)
    assert steps[0] == 0 and len(steps) > 10
    assert all(isinstance(s, int) and 0 <= s <= 99 for s in steps)
    assert steps == sorted(steps)


class Stop(Exception):
    pass


@pytest.mark.parametrize("polygons", [False, True], ids=["boxes", "polygons"])
@pytest.mark.parametrize("source", ["file", "array", "mask"])
@pytest.mark.parametrize("existing", [False, True], ids=["new", "existing"])
def test_a_raising_progress_callable_stops_the_export(tmp_path, source, polygons, existing):
    picture = DATA / "jpeg/testorig.jpg"
    given = {"file": picture, "array": pixoran.load(picture),
             "mask": pixoran.mask(pixoran.load(picture))}[source]
    out = tmp_path / "out.gds"
    if existing:
        out.write_bytes(b"the old file")
    calls = []

    def progress(position):
        calls.append(position)
        if len(calls) == 3:
            raise Stop(f"stopped at {position}")

    with pytest.raises(Stop, match="^stopped at "):
        pixoran.export(given, out, polygons=polygons, progress=progress)
    assert len(calls) == 3
    assert sorted(p.name for p in tmp_path.iterdir()) == (["out.gds"] if existing else [])
    if existing:
        assert out.read_bytes() == b"the old file"


def test_one_pixel_size_in_micrometres_or_nanometres_gives_the_same_file(tmp_path,
                                                                       source_date_epoch):
    features = np.zeros((5, 7), dtype=bool)
    features[1:4, 2:6] = True
    write_bmp(tmp_path / "features.bmp",
              np.where(features[..., None], 0, 255).astype(np.uint8))
    status, _, err = converter("--pixel-nm", "100,250", "--cell", "TOP",
                               tmp_path / "features.bmp", tmp_path / "reference.gds")
    assert status == 0, err
    files = [(tmp_path / "reference.gds").read_bytes()]
    for name, keywords in [("um", {"pixel_um": (0.1, 0.25)}), ("nm", {"pixel_nm": (100, 250)}),
                           ("float", {"pixel_nm": (100.0, 250.0)})]:
        pixoran.export(features, tmp_path / f"{name}.gds", **keywords)
        files.append((tmp_path / f"{name}.gds").read_bytes())
    assert files[0] == files[1] == files[2] == files[3]
    # The geometry functions scale the same way.
    np.testing.assert_array_equal(pixoran.boxes(features, pixel_um=(0.1, 0.25)),
                                  pixoran.boxes(features, pixel_nm=(100, 250)))


def test_background_blends_transparent_pixels_as_the_converter_does(tmp_path, source_date_epoch):
    logo = DATA / "png" / "basn6a08.png"
    status, _, err = converter("--background", "#FF8000", logo, tmp_path / "converter.gds")
    assert status == 0, err
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        pixoran.export(logo, tmp_path / "module.gds", background="#FF8000")
        picture = pixoran.load(logo, background="#FF8000")
    assert (tmp_path / "module.gds").read_bytes() == (tmp_path / "converter.gds").read_bytes()
    # Without a choice the picture is taken over black, with a warning.
    with pytest.warns(UserWarning, match="transparent pixels are blended over black"):
        over_black = pixoran.load(logo)
    assert (picture.astype(int) - over_black).min() >= 0
    # An RGBA array blends the same way as its file would.
    rgba = np.zeros((2, 3, 4), dtype=np.uint8)
    rgba[..., 3] = [[0, 128, 255], [255, 255, 0]]
    with pytest.warns(UserWarning, match="transparent pixels"):
        assert pixoran.mask(rgba).all()  # over black: all dark
    np.testing.assert_array_equal(pixoran.mask(rgba, background="white"),
                                  [[False, True, True], [True, True, False]])
    with pytest.raises(pixoran.OptionError, match="--background takes black, white or #RRGGBB"):
        pixoran.mask(rgba, background="grey")


@pytest.mark.usefixtures("source_date_epoch")
@pytest.mark.parametrize("option", ["oasis-smooth", "gds-smooth-levels"])
def test_smooth_export_of_a_picture_array_is_the_converters_file(tmp_path, option):
    keywords, arguments, extension = OPTIONS[option]
    picture = DATA / "png" / "basn6a08.png"
    expected = converter_bytes(tmp_path, picture, ["--cell", "PIC", *arguments], extension)
    out = tmp_path / f"module.{extension}"
    pixoran.export(pixoran.load(picture), out, cell="PIC", **keywords)
    assert out.read_bytes() == expected


@pytest.mark.parametrize("keywords,message", [
    ({"smooth": 0.01}, "--smooth takes a tolerance in pixels from 0.05 to 10"),
    ({"smooth": 1, "dither": "bayer2"}, "--smooth follows the grey values, which --dither"),
    ({"smooth": 1, "outlines": True}, "--outlines and --smooth exclude each other"),
])
def test_smooth_refuses_what_it_cannot_follow(tmp_path, keywords, message):
    with pytest.raises(pixoran.OptionError, match=message):
        pixoran.export(DATA / "png" / "basn6a08.png", tmp_path / "x.gds", **keywords)
    assert not (tmp_path / "x.gds").exists()


@pytest.mark.usefixtures("source_date_epoch")
@pytest.mark.parametrize("invert", [False, True])
def test_curve_and_dose_table_are_the_converters(tmp_path, invert):
    curve = tmp_path / "curve.txt"
    curve.write_text("0 0.1\n128 0.2\n255 0.9\n")
    picture = DATA / "png" / "basn6a08.png"
    arguments = ["--levels", "5", "--dose-datatypes", "--curve", str(curve), "--layer", "3",
                 "--dose-table", str(tmp_path / "c.tsv")] + (["--invert"] if invert else [])
    expected = converter_bytes(tmp_path, picture, arguments, "gds")
    out = tmp_path / "m.gds"
    pixoran.export(picture, out, levels=5, dose_datatypes=True, curve=curve, layer=3,
                   dose_table=tmp_path / "m.tsv", invert=invert)
    assert out.read_bytes() == expected
    table = (tmp_path / "m.tsv").read_text()
    assert table == (tmp_path / "c.tsv").read_text()
    assert table.splitlines()[0] == "layer\tdatatype\tdose\tlowest\thighest"
    assert len(table.splitlines()) == 5


@pytest.mark.parametrize("keywords,message", [
    ({"levels_at": (10, 5)}, "--levels-at takes band edges"),
    ({"levels_at": (10, 20), "levels": 3}, "--levels and --levels-at exclude each other"),
    ({"levels": 3, "dose_datatypes": True, "doses": (1,)},
     "--levels 3 writes 2 bands, but --doses gives 1"),
    ({"levels": 3, "doses": "1,2"}, "--doses goes with --dose-datatypes only"),
    ({"halftone": 2, "polygons": True}, "--polygons and --halftone exclude each other"),
    ({"halftone": 2, "levels": 3}, "--halftone and --levels exclude each other"),
    ({"dot": "circle"}, "--dot goes with --halftone only"),
    ({"hierarchy": True}, "--hierarchy goes with --halftone only"),
    ({"min_space_nm": 100}, "--min-space-nm goes with --halftone only"),
    ({"halftone": 2, "min_width_nm": "wide"},
     "--min-width-nm takes whole nanometres from 1 to 1000000, not 'wide'"),
    ({"levels": 3, "dose_datatypes": True, "curve": "/nonexistent/curve.txt"},
     "--curve /nonexistent/curve.txt: cannot be read"),
])
def test_dose_keywords_are_refused_as_the_converter_refuses_them(tmp_path, keywords, message):
    with pytest.raises(pixoran.OptionError, match=message):
        pixoran.export(DATA / "png" / "basn6a08.png", tmp_path / "x.gds", **keywords)
    assert not (tmp_path / "x.gds").exists()
