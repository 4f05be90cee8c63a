"""The examples of the module's documentation run as shown, and help(pixoran) lists it all."""
import doctest
import pydoc
import shutil
from pathlib import Path

import pytest

import pixoran

EXAMPLES = Path(__file__).resolve().parent.parent.parent / "examples"
DOCUMENTED = ["pixoran", "load", "mask", "boxes", "polygons", "rectangles", "outlines", "export"]


@pytest.mark.parametrize("name", DOCUMENTED)
def test_docstring_examples_run(tmp_path, monkeypatch, name):
    (tmp_path / "examples").mkdir()
    shutil.copy(EXAMPLES / "chip.bmp", tmp_path / "examples")
    monkeypatch.chdir(tmp_path)
    documented = pixoran if name == "pixoran" else getattr(pixoran, name)
    tests = doctest.DocTestFinder(recurse=False).find(documented, name, globs={})
    assert tests and tests[0].examples, "no example"
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    for test in tests:
        runner.run(test)
    assert runner.summarize(verbose=False).failed == 0


def test_help_lists_functions_and_errors():
    text = pydoc.render_doc(pixoran, renderer=pydoc.plaintext)
    for name in pixoran.__all__:
        assert name in text
    for signature in ["load(path, *, background=None, memory_limit=None)", "polygons(mask, max_nodes=200, *,",
                      "export(source, path, *, threshold=None, invert=False,"]:
        assert signature in text
    assert "object" not in text.split("FUNCTIONS")[1].split("DATA")[0].replace(
        "os.PathLike", "")
