#!/usr/bin/env python3
"""Cross-check of the GDSII and OASIS writers with an independent reader.

For every picture of the table, three placements and box mode, polygon
mode and merged outlines (budget 200 and the format's largest) and merged
rectangles, the converter writes a CIF file
and the same as GDSII and as OASIS; KLayout reads them all and the XOR of
each against the CIF of the same settings must be empty, on the expected
layer and cell. GDSII records are also checked here: even lengths and at
most 8191 points in an XY record.

Usage: layout_crosscheck.py PIXORAN_CONVERT WORK_FOLDER
Exit status 77 (a skipped test) when KLayout is not installed.
"""

import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from layout_pictures import pictures, write_bmp  # noqa: E402

PLACEMENTS = {
    # name: (options, CIF layer, GDSII/OASIS layer)
    "um": (["--pixel-size", "1"], "L1", "1/0"),
    "centred": (["--pixel-nm", "100", "--anchor", "centre"], "L1", "63/0"),
    "placed": (["--pixel-nm", "20,30", "--anchor", "top-right", "--offset-nm", "-1000,2000"],
               "CM", "5/7"),
}
MODES = {
    "boxes": [],
    "poly200": ["--polygons", "--max-nodes", "200"],
    "polymax": ["--polygons", "--max-nodes", "30000"],
    "outlines200": ["--outlines", "--max-nodes", "200"],
    "outlinesmax": ["--outlines", "--max-nodes", "30000"],
    "rectangles": ["--rectangles"],
}


def check_gds_records(path):
    data = open(path, "rb").read()
    at = 0
    while at < len(data):
        length = int.from_bytes(data[at:at + 2], "big")
        if length < 4 or length % 2:
            return "record of odd or short length %d at %d" % (length, at)
        if data[at + 2:at + 4] == b"\x10\x03" and (length - 4) // 8 > 8191:
            return "XY record of %d points" % ((length - 4) // 8)
        at += length
    if at != len(data) or data[-4:] != b"\x00\x04\x04\x00":
        return "no ENDLIB at the end"
    return None


def main():
    convert, work = sys.argv[1], sys.argv[2]
    klayout = shutil.which("klayout")
    if klayout is None:
        print("SKIPPED: klayout is not installed (scripts/install-deps.sh installs it)")
        return 77
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    env = dict(os.environ, SOURCE_DATE_EPOCH="1700000000")
    comparisons = []
    failures = []
    for name, rows in pictures().items():
        picture = os.path.join(work, name + ".bmp")
        write_bmp(picture, rows)
        for placement, (options, cif_layer, layer) in PLACEMENTS.items():
            for mode, mode_options in MODES.items():
                stem = os.path.join(work, "%s-%s-%s" % (name, placement, mode))
                outputs = {}
                for extension in ("cif", "gds", "oas"):
                    path = stem + "." + extension
                    args = [convert, "--quiet", *options, *mode_options, "--layer",
                            cif_layer if extension == "cif" else layer, picture, path]
                    run = subprocess.run(args, env=env, capture_output=True, text=True)
                    if run.returncode != 0:
                        failures.append("%s: exit %d: %s" % (" ".join(args), run.returncode,
                                                              run.stderr.strip()))
                        continue
                    outputs[extension] = path
                if "gds" in outputs:
                    problem = check_gds_records(outputs["gds"])
                    if problem:
                        failures.append("%s: %s" % (outputs["gds"], problem))
                if "cif" not in outputs:
                    continue
                for extension, limit in (("gds", 8191), ("oas", 0)):
                    if extension in outputs:
                        comparisons.append("\t".join(
                            [outputs["cif"], outputs[extension], layer, name, str(limit)]))
    listing = os.path.join(work, "comparisons.txt")
    with open(listing, "w", encoding="utf-8") as f:
        f.write("\n".join(comparisons) + "\n")
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "klayout_compare.py")
    run = subprocess.run([klayout, "-b", "-r", script, "-rd", "comparisons=" + listing],
                         capture_output=True, text=True, timeout=900)
    lines = [line for line in run.stdout.splitlines() if line.startswith(("OK ", "FAIL "))]
    failures += [line for line in lines if line.startswith("FAIL ")]
    if len(lines) != len(comparisons):
        failures.append("KLayout answered %d of %d comparisons (exit %d): %s" %
                        (len(lines), len(comparisons), run.returncode, run.stderr.strip()[-2000:]))
    for failure in failures:
        print(failure)
    passed = len(comparisons) - len([f for f in lines if f.startswith("FAIL ")])
    print("%d passed, %d failed" % (max(passed, 0), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
