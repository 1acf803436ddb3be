"""The table of the test system's parts, scripts/internal/parts.txt, and what
scripts/test.sh makes of it: each part once, with a part_NAME in
scripts/internal/test_part.sh and fields that the scripts know; --list,
--only and --dry-run, which run nothing, and a name that is no part refused.
None of these reach a server."""

import os
import re
import subprocess
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parent.parent
TABLE = REPO / "scripts" / "internal" / "parts.txt"
TEST_PART = REPO / "scripts" / "internal" / "test_part.sh"
TEST_SH = REPO / "scripts" / "test.sh"
FIELDS = ("part", "after", "archives", "packages", "root", "tier", "checks")


def table():
    rows = []
    for line in TABLE.read_text().splitlines():
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        values = [value.strip() for value in line.split("|")]
        assert len(values) == len(FIELDS), f"parts.txt: not {len(FIELDS)} fields: {line!r}"
        rows.append(dict(zip(FIELDS, values)))
    return rows


ROWS = table()
NAMES = [row["part"] for row in ROWS]


def test_each_part_once_with_its_runner_and_known_fields():
    assert len(set(NAMES)) == len(NAMES), f"parts.txt names a part twice: {NAMES}"
    runners = re.findall(r"^part_([\w-]+)\(\)", TEST_PART.read_text(), re.MULTILINE)
    assert sorted(runners) == sorted(NAMES), "parts.txt and test_part.sh's part_ functions differ"
    for row in ROWS:
        assert row["after"] == "-" or set(row["after"].split(",")) <= set(NAMES), row
        assert row["archives"] == "-" or set(row["archives"].split(",")) <= {"driver", "openssl", "compression"}, row
        assert row["root"] in ("yes", "no") and row["tier"] in ("quick", "full"), row
        assert row["checks"] not in ("", "-"), row
        # A part of the quick tier runs after quick parts alone.
        if row["tier"] == "quick" and row["after"] != "-":
            assert all(r["tier"] == "quick" for r in ROWS if r["part"] in row["after"].split(",")), row


def run_test_sh(*args, archives_here=True):
    env = dict(os.environ)
    if not archives_here:
        # As in a clone with nothing beside it.
        env["CMD_UPLOAD_DRIVER_ARCHIVE"] = "/nonexistent/driver.tar.gz"
        env["CMD_UPLOAD_OPENSSL_ARCHIVE"] = "/nonexistent/openssl.tar.gz"
    return subprocess.run([str(TEST_SH), *args], capture_output=True, text=True, env=env, timeout=120)


@pytest.mark.parametrize("args, parts", [
    (["--list"], NAMES),
    (["--quick", "--list"], [r["part"] for r in ROWS if r["tier"] == "quick"]),
    # A part comes with those it runs after, and theirs.
    (["--only", "tidy", "--list"], ["release-clang", "tidy"]),
    (["--only", "windows-tests", "unit", "--list"], ["windows-build", "windows-tests", "build", "unit"]),
])
def test_list_shows_the_parts_chosen_with_what_they_need(args, parts):
    done = run_test_sh(*args)
    assert done.returncode == 0, done.stderr
    listed = re.findall(r"^(\S+) {2,}", done.stdout, re.MULTILINE)
    assert sorted(listed) == sorted(parts), done.stdout
    for name in parts:
        row = next(r for r in ROWS if r["part"] == name)
        assert f"{name.ljust(27)} {row['checks']}\n" in done.stdout


def test_dry_run_gives_the_order_and_what_is_left_out_and_why():
    done = run_test_sh("--only", "unit", "process", "mongoc2-unit", "--dry-run", archives_here=False)
    assert done.returncode == 0, done.stderr
    # Each step on a line, the reason it is left out on the next.
    steps = re.findall(r"^ *\d+\. ([\w-]+)(.*\n(?: {5}\S.*)?)", done.stdout, re.MULTILINE)
    order = [name for name, _ in steps]
    assert sorted(order) == ["build", "mongoc2-build", "mongoc2-unit", "process", "unit"], done.stdout
    for part, first in [("unit", "build"), ("process", "build"), ("mongoc2-unit", "mongoc2-build")]:
        assert order.index(first) < order.index(part), done.stdout
    rest = dict(steps)
    assert "left out" not in rest["build"] and "left out" not in rest["unit"]
    for part in ("mongoc2-build", "mongoc2-unit"):
        assert "left out" in rest[part] and "/nonexistent/driver.tar.gz" in rest[part], done.stdout


@pytest.mark.parametrize("args", [["--only", "unit", "no-such-part"], ["--only"], ["--fast"]])
def test_a_part_or_option_that_is_none_is_refused(args):
    done = run_test_sh(*args)
    assert done.returncode == 2
    if "no-such-part" in args:
        assert "no part no-such-part; the parts are: " + " ".join(NAMES) in done.stderr
    else:
        assert done.stderr.startswith("usage: test.sh")
