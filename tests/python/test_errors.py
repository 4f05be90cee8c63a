"""Every error class, with exactly the message the converter prints for the same input."""
import numpy as np
import pytest

import pixoran
from conftest import DATA, converter, converter_message

HIERARCHY = [
    ("OptionError", ValueError),
    ("ConvertError", ValueError),
    ("InvalidGraphicError", ValueError),
    ("OpenError", OSError),
    ("ReadError", OSError),
    ("ExportError", OSError),
    ("OutOfMemoryError", MemoryError),
]


@pytest.mark.parametrize("name,builtin", HIERARCHY)
def test_error_classes(name, builtin):
    kind = getattr(pixoran, name)
    assert issubclass(kind, pixoran.Error) and issubclass(kind, builtin)
    assert kind.__module__ == "pixoran" and kind.__doc__
    assert issubclass(pixoran.Error, Exception)


# picture (relative to the test data, or absolute), error class
LOAD_ERRORS = [
    ("names/notes.txt", "InvalidGraphicError"),
    ("names/picture", "InvalidGraphicError"),
    ("bmp/gif_named_bmp.bmp", "InvalidGraphicError"),
    ("png/truncated_image.png", "InvalidGraphicError"),
    ("ico/python_cut.ico", "InvalidGraphicError"),
    ("gif/png_named_gif.gif", "InvalidGraphicError"),
    ("bmp/shortfile.bmp", "ReadError"),
    ("no/such/picture.png", "OpenError"),
    ("png", "OpenError"),  # a folder named like a picture
]


@pytest.mark.parametrize("picture,kind", LOAD_ERRORS)
def test_load_and_export_errors_carry_the_converters_message(tmp_path, picture, kind):
    path = DATA / picture
    if picture == "png":
        path = tmp_path / "folder.png"
        path.mkdir()
    # The converter names the picture before its own errors; the module's
    # exception is about the file passed, and says only what went wrong.
    named = f"{path}: "

    def unnamed(message):
        return message[len(named):] if message.startswith(named) else message

    expected = unnamed(converter_message(path, tmp_path / "out.cif"))
    with pytest.raises(getattr(pixoran, kind)) as error:
        pixoran.load(path)
    assert str(error.value) == expected
    with pytest.raises(getattr(pixoran, kind)) as error:
        pixoran.export(path, tmp_path / "out.gds", polygons=True)
    assert str(error.value) == unnamed(
        converter_message("--polygons", path, tmp_path / "out.gds"))
    assert not (tmp_path / "out.gds").exists()


# export keywords, the converter's arguments for the same options, error class
OPTION_ERRORS = [
    ({"threshold": 256}, ["--threshold", "256"], "OptionError"),
    ({"threshold": -1}, ["--threshold", "-1"], "OptionError"),
    ({"format": "dxf"}, ["--format", "dxf"], "OptionError"),
    ({"format": "gds"}, ["--format", "gds"], "OptionError"),  # output named .cif
    ({"pixel_nm": 0}, ["--pixel-nm", "0"], "OptionError"),
    ({"pixel_nm": (5, -1)}, ["--pixel-nm", "5,-1"], "OptionError"),
    ({"pixel_nm": 100, "pixel_size": 2}, ["--pixel-nm", "100", "--pixel-size", "2"], "OptionError"),
    ({"pixel_nm": 15}, ["--pixel-nm", "15"], "OptionError"),  # CIF: multiples of 10 nm
    ({"layer": (1, 2)}, ["--layer", "1/2"], "OptionError"),  # CIF takes names
    ({"layer": "l1"}, ["--layer", "l1"], "OptionError"),
    ({"cell": "bad name"}, ["--cell", "bad name"], "OptionError"),
    ({"anchor": "middle"}, ["--anchor", "middle"], "OptionError"),
    ({"offset_nm": "5"}, ["--offset-nm", "5"], "OptionError"),
    ({"offset_nm": (5, 15)}, ["--offset-nm", "5,15"], "OptionError"),
    ({"polygons": True, "outlines": True}, ["--polygons", "--outlines"], "OptionError"),
    ({"rectangles": True, "outlines": True}, ["--outlines", "--rectangles"], "OptionError"),
    # Conflicts are named in one order whatever order the options came in.
    ({"rectangles": True, "polygons": True}, ["--rectangles", "--polygons"], "OptionError"),
    ({"dither": "bayer4", "colour_layers": "#000000=L1"},
     ["--colour-layers", "#000000=L1", "--dither", "bayer4"], "OptionError"),
    ({"dither": "bayer3"}, ["--dither", "bayer3"], "OptionError"),
    ({"dither": "bayer4", "levels": 4}, ["--dither", "bayer4", "--levels", "4"], "OptionError"),
    ({"levels": 1}, ["--levels", "1"], "OptionError"),
    ({"levels": 4, "threshold": 90}, ["--levels", "4", "--threshold", "90"], "OptionError"),
    ({"levels": 3, "threshold": 127}, ["--levels", "3", "--threshold", "127"], "OptionError"),
    ({"cumulative": True}, ["--cumulative"], "OptionError"),
    ({"levels": 3, "layer": "L1"}, ["--levels", "3", "--layer", "L1"], "OptionError"),
    ({"colour_layers": "#00000=L1"}, ["--colour-layers", "#00000=L1"], "OptionError"),
    ({"colour_layers": "#000000=L1", "invert": True},
     ["--colour-layers", "#000000=L1", "--invert"], "OptionError"),
    ({"colour_layers": {"#000000": None}}, ["--colour-layers", "#000000=none"], "OptionError"),
    ({"pixel_size": "ten"}, ["--pixel-size", "ten"], "ConvertError"),
    ({"max_nodes": "many"}, ["--max-nodes", "many"], "ConvertError"),
]


@pytest.mark.parametrize("keywords,arguments,kind", OPTION_ERRORS,
                         ids=[str(k) for k, _, _ in OPTION_ERRORS])
def test_option_errors_carry_the_converters_message(tmp_path, keywords, arguments, kind):
    picture = DATA / "gif/welcome2.gif"
    out = tmp_path / "out.cif"
    expected = converter_message(*arguments, picture, out)
    with pytest.raises(getattr(pixoran, kind)) as error:
        pixoran.export(picture, out, **keywords)
    assert str(error.value) == expected
    assert not out.exists()


def test_gds_layer_errors(tmp_path):
    out = tmp_path / "out.gds"
    expected = converter_message("--layer", "40000", DATA / "gif/welcome2.gif", out)
    with pytest.raises(pixoran.OptionError, match="^--layer takes N or N/D") as error:
        pixoran.export(np.zeros((2, 2), bool), out, layer=40000)
    assert str(error.value) == expected


def test_unknown_output_extension(tmp_path):
    out = tmp_path / "out.dxf"
    with pytest.raises(pixoran.OptionError) as error:
        pixoran.export(DATA / "gif/welcome2.gif", out)
    assert str(error.value) == converter_message(DATA / "gif/welcome2.gif", out)


def test_option_types_are_checked():
    with pytest.raises(TypeError, match=r"^layer= takes an int, a pair of ints or a str, not float$"):
        pixoran.export(np.zeros((2, 2), bool), "x.gds", layer=1.5)
    with pytest.raises(TypeError, match=r"^max_nodes= takes an int or a str, not list$"):
        pixoran.polygons(np.zeros((2, 2), bool), [200])
    with pytest.raises(TypeError, match=r"^threshold= takes an int or a str, not bool$"):
        pixoran.mask(np.zeros((2, 2), np.uint8), True)
    # NumPy's integers stand for ints.
    features = np.eye(3, dtype=bool)
    assert len(pixoran.polygons(features, np.int64(300))) == 3
    pixoran.mask(np.zeros((2, 2), np.uint8), np.uint8(4))


def test_polygons_max_nodes_errors():
    with pytest.raises(pixoran.ConvertError) as error:
        pixoran.polygons(np.zeros((2, 2), bool), "many")
    assert str(error.value) == "''many'' is not a valid integer value."


def test_export_to_a_folder_that_does_not_exist(tmp_path):
    out = tmp_path / "missing" / "out.cif"
    expected = converter_message(DATA / "gif/welcome2.gif", out)
    with pytest.raises(pixoran.ExportError) as error:
        pixoran.export(DATA / "gif/welcome2.gif", out)
    assert str(error.value) == expected


def test_memory_limit_holds_for_the_call_only(tmp_path):
    picture = DATA / "gif/welcome2.gif"
    status, _, err = converter("--polygons", picture, tmp_path / "out.cif",
                               env={"PIXORAN_MEMORY_LIMIT": "1K"})
    assert status == 1 and err == "pixoran-convert: Out of memory.\n"
    with pytest.raises(pixoran.OutOfMemoryError) as error:
        pixoran.load(picture, memory_limit="1K")
    assert str(error.value) == "Out of memory."
    with pytest.raises(pixoran.OutOfMemoryError):
        pixoran.export(picture, tmp_path / "out.cif", polygons=True, memory_limit=1024)
    assert not (tmp_path / "out.cif").exists()
    features = pixoran.mask(pixoran.load(picture))
    with pytest.raises(MemoryError):
        pixoran.polygons(features, memory_limit="1k")
    with pytest.raises(MemoryError):
        pixoran.mask(pixoran.load(picture), memory_limit=100)
    # Nothing of the limits stays behind.
    assert pixoran.polygons(features)
    pixoran.export(picture, tmp_path / "out.cif", polygons=True)


def test_bitmap_preview_too_large_is_refused_before_reading(tmp_path):
    # A 40000 x 40000 screen in 35 bytes of GIF: 4.8 GB as a bitmap preview,
    # which holds at most 4 GiB. Under a limit of 8 MiB, reading the picture
    # or filling a preview of the array would fail with "Out of memory".
    gif = tmp_path / "screen.gif"
    gif.write_bytes(b"GIF89a\x40\x9c\x40\x9c\x80\0\0\0\0\0\xff\xff\xff"
                    b",\0\0\0\0\1\0\1\0\0\2\2\x44\x01\0;")
    status, _, err = converter("--preview", tmp_path / "p.bmp", gif, tmp_path / "out.cif",
                               env={"PIXORAN_MEMORY_LIMIT": "8M"})
    assert status == 1 and err == "pixoran-convert: The preview is too large for a bitmap file.\n"
    mask = np.broadcast_to(np.ones(1, bool), (40000, 40000))  # one byte of storage
    for source in (gif, mask):
        with pytest.raises(pixoran.ExportError) as error:
            pixoran.export(source, tmp_path / "out.cif", preview=tmp_path / "p.bmp",
                           memory_limit="8M")
        assert str(error.value) == "The preview is too large for a bitmap file."
    assert sorted(p.name for p in tmp_path.iterdir()) == ["screen.gif"]


@pytest.mark.parametrize("limit", ["12Q", "0", 0, -5, ""])
def test_memory_limit_texts(limit):
    with pytest.raises(pixoran.OptionError) as error:
        pixoran.load(DATA / "gif/welcome2.gif", memory_limit=limit)
    assert str(error.value) == "PIXORAN_MEMORY_LIMIT takes a size in bytes, such as 1000000 or 512M"


def test_pixel_sizes_at_or_below_zero_and_wrong_types_are_refused_in_every_function():
    features = np.ones((3, 4), dtype=bool)
    functions = [pixoran.boxes, pixoran.rectangles, pixoran.polygons, pixoran.outlines]
    for function in functions:
        for keywords in [{"pixel_um": 0}, {"pixel_um": -1}, {"pixel_um": (1, 0)},
                         {"pixel_nm": 0}, {"pixel_nm": -100}, {"pixel_nm": 2.5},
                         {"pixel_nm": 1e-7}]:
            with pytest.raises(ValueError):
                function(features, **keywords)
        # A wrong type is named in a short message, without the value's text.
        with pytest.raises(TypeError, match=r"^pixel_um= takes a number or a pair \(x, y\), "
                                            r"not ndarray$"):
            function(features, pixel_um=np.zeros((50, 50)))
        with pytest.raises(TypeError, match="not both"):
            function(features, pixel_um=1, pixel_nm=1000)
    for keywords in [{"pixel_um": 0}, {"pixel_um": -0.5}, {"pixel_um": 0.0001},
                     {"pixel_nm": 2.5}, {"pixel_um": 1, "pixel_nm": 1000}]:
        with pytest.raises(pixoran.OptionError):
            pixoran.export(features, "never.gds", **keywords)


def test_a_damaged_picture_that_loads_gives_a_user_warning(tmp_path):
    cut = DATA / "jpeg" / "testorig_cut_half.jpg"
    message = f"{cut}: the JPEG data end early; the rest is grey"
    with pytest.warns(UserWarning, match=message):
        pixoran.load(cut)
    with pytest.warns(UserWarning, match=message):
        pixoran.export(cut, tmp_path / "cut.gds")
    assert (tmp_path / "cut.gds").exists()
