"""--help, the README's option table and export()'s docstring tell the same options."""
import re
from pathlib import Path

import pixoran
from conftest import CONVERT

import subprocess

README = Path(__file__).resolve().parent.parent.parent / "README.md"
# Options of the program itself, with no keyword in export().
PROGRAM_ONLY = {"--help", "--version"}


def help_options():
    """Option -> the text --help gives it (its lines joined)."""
    text = subprocess.run([CONVERT, "--help"], capture_output=True, text=True,
                          check=True).stdout
    options, current = {}, None
    for line in text.split("Options:\n")[1].split("\n\n")[0].splitlines():
        found = re.match(r"  (--[a-z-]+)", line)
        if found:
            current = found.group(1)
            options[current] = line[found.end():]
        elif current:
            options[current] += " " + line.strip()
    return options


def readme_options():
    """Option -> the README table's text for it."""
    section = README.read_text(encoding="utf-8").split("## The converter")[1].split("\n## ")[0]
    options = {}
    for row in section.splitlines():
        if not row.startswith("| `--"):
            continue
        first, meaning = row.split(" | ")[0], row.split(" | ", 1)[1]
        for option in re.findall(r"`(--[a-z-]+)", first):
            options[option] = options.get(option, "") + meaning
    return options


def docstring_options():
    """Option -> (keyword, text) of export()'s keyword table, continuation lines joined."""
    table = pixoran.export.__doc__.split("The keyword arguments are")[1].split("progress:")[0]
    options, keyword, option = {}, None, None
    for line in table.splitlines():
        found = re.match(r"    ([a-z_]+)(\s+(.*))?$", line)
        if found:
            keyword, option = found.group(1), None
            line = found.group(3) or ""
        text = line.strip()
        if keyword and option is None and text.startswith("--"):
            option = re.match(r"--[a-z-]+", text).group(0)
            options[option] = (keyword, text)
        elif option and text:
            options[option] = (keyword, options[option][1] + " " + text)
    return options


def default(text, pattern):
    found = re.search(pattern, text)
    return found.group(1) if found else None


def test_the_three_name_the_same_options():
    helped = set(help_options())
    assert set(readme_options()) == helped
    documented = docstring_options()
    assert set(documented) == helped - PROGRAM_ONLY
    signature = pixoran.export.__doc__.splitlines()[0]
    for option, (keyword, _) in documented.items():
        assert keyword == option[2:].replace("-", "_")
        assert f"{keyword}=" in signature, keyword


def test_the_three_give_the_same_defaults():
    helped, readme, documented = help_options(), readme_options(), docstring_options()
    compared = 0
    for option, text in helped.items():
        given = default(text, r'\(default "?([^";,)]+)')
        if given is None:
            continue
        compared += 1
        assert default(readme[option], r"\(default `?([^`;,)]+)") == given, option
        if option in documented:
            assert default(documented[option][1], r"\((?:default )?([^();,]+)\)") == given, option
    assert compared >= 4
