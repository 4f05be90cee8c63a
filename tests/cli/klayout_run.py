"""What every KLayout read-back script does around its own checks: find
KLayout, make the work folder, and hand the checks to a script run inside
KLayout, which prints one "OK ..." or "FAIL ..." line per check."""
import json
import os
import shutil
import subprocess

# The exit status ctest takes as "skipped" (SKIP_RETURN_CODE).
SKIPPED = 77


def start(work):
    """KLayout's program, with `work` made empty; None when KLayout is not
    installed (the caller returns SKIPPED)."""
    klayout = shutil.which("klayout")
    if klayout is None:
        print("SKIPPED: klayout is not installed (scripts/install-deps.sh installs it)")
        return None
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    return klayout


def finish(klayout, check_script, checks, failures, work, seconds=600, show_ok=False):
    """Runs `check_script` (beside this file) in KLayout on `checks`, adds
    its failures, and those of a check it never answered, to `failures`,
    prints them and returns the exit status: 1 when anything failed."""
    listing = os.path.join(work, "checks.json")
    with open(listing, "w", encoding="utf-8") as f:
        json.dump(checks, f)
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), check_script)
    done = subprocess.run(["timeout", "-k", "10", str(seconds), klayout, "-b", "-r", script,
                           "-rd", "checks=" + listing], capture_output=True, text=True)
    lines = [line for line in done.stdout.splitlines() if line.startswith(("OK ", "FAIL "))]
    failures += [line for line in lines if line.startswith("FAIL ")]
    if show_ok:
        for line in lines:
            if line.startswith("OK "):
                print(line)
    if len(lines) != len(checks):
        failures.append("KLayout answered %d of %d checks (exit %d): %s" %
                        (len(lines), len(checks), done.returncode, done.stderr.strip()[-2000:]))
    for failure in failures:
        print(failure)
    print("%d checked, %d failed" % (len(checks), len(failures)))
    return 1 if failures else 0
