"""The README's example script: it runs, and its GDSII file is the converter's."""
import os
import subprocess
import sys
from pathlib import Path

from conftest import converter

EXAMPLES = Path(__file__).resolve().parent.parent.parent / "examples"


def test_example_script(tmp_path, source_date_epoch):
    run = subprocess.run([sys.executable, EXAMPLES / "chip_to_gds.py", EXAMPLES / "chip.bmp",
                          tmp_path], capture_output=True, text=True, env=os.environ, timeout=300)
    assert run.returncode == 0, run.stderr
    assert run.stdout.startswith("240 x 160 pixels, 9564 feature pixels, ")
    status, _, err = converter("--polygons", "--pixel-nm", "2500", "--layer", "1/0", "--cell",
                               "CHIP", EXAMPLES / "chip.bmp", tmp_path / "converter.gds")
    assert status == 0, err
    assert (tmp_path / "chip.gds").read_bytes() == (tmp_path / "converter.gds").read_bytes()


def test_readme_example_runs_as_written(tmp_path, monkeypatch):
    readme = (EXAMPLES.parent / "README.md").read_text(encoding="utf-8")
    snippet = readme.split("```python\n")[1].split("```")[0]
    (tmp_path / "examples").mkdir()
    (tmp_path / "examples" / "chip.bmp").write_bytes((EXAMPLES / "chip.bmp").read_bytes())
    monkeypatch.chdir(tmp_path)
    try:
        import gdspy  # noqa: F401
    except ImportError:
        # The layout library is optional: a stand-in that takes the calls.
        stub = type(sys)("gdspy")
        for name in ("GdsLibrary", "Cell", "Polygon"):
            setattr(stub, name, lambda *args, **kwargs: type("Any", (), {
                "add": lambda self, *a: None, "write_gds": lambda self, *a: None})())
        monkeypatch.setitem(sys.modules, "gdspy", stub)
    exec(compile(snippet, "README.md", "exec"), {})
    assert (tmp_path / "out" / "chip.gds").stat().st_size > 1000
