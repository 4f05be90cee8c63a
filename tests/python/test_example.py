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
