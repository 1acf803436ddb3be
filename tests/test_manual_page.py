"""The manual page, doc/cmd_upload.1.in: it renders without a warning, it
documents the options the tool accepts, and README.md's short tables of the
options and the exit statuses agree with the usage and the page. None of
these reach a server."""

import re
import subprocess

import pytest

from conftest import REPO, run_tool
from message_sources import PAGE, page_messages, page_section, roff_arguments, tag_lines

README = REPO / "README.md"


def readme_table(heading):
    """The first column of the table that follows README.md's heading, the
    code spans of each row."""
    text = README.read_text(encoding="utf-8")
    after_heading = text.split(heading + "\n", 1)[1]
    rows = re.findall(r"^\|(.*?)\|.*\|$", after_heading.split("\n\n#", 1)[0], re.MULTILINE)
    return [re.findall(r"`([^`]+)`", first_column) for first_column in rows[2:]]


def usage_options(tmp_path):
    code, _, usage = run_tool(["-h"], tmp_path)
    assert code == 0
    return set(re.findall(r"^  -(\w+)", usage, re.MULTILINE))


@pytest.mark.parametrize(
    "linter",
    [["groff", "-man", "-ww", "-z"], ["mandoc", "-T", "lint", "-W", "style"]],
    ids=["groff", "mandoc"],
)
def test_page_renders_without_a_warning(linter):
    done = subprocess.run(linter + [str(PAGE)], capture_output=True, text=True)
    assert (done.returncode, done.stdout, done.stderr) == (0, "", "")


def test_page_has_the_usual_sections_in_order():
    headings = [line for line in PAGE.read_text(encoding="utf-8").splitlines()
                if line.startswith(".SH ")]
    assert headings == [
        ".SH NAME", ".SH SYNOPSIS", ".SH DESCRIPTION", ".SH OPTIONS", ".SH ENVIRONMENT",
        ".SH FILES", ".SH EXIT STATUS", ".SH DIAGNOSTICS", ".SH EXAMPLES",
    ]


def test_page_lists_each_message_once():
    in_page = page_messages()
    assert in_page and len(in_page) == len(set(in_page)), "the manual page lists a message twice"


def test_page_documents_every_option_the_usage_names(tmp_path):
    in_usage = usage_options(tmp_path)
    in_page = set()
    for tag in tag_lines(page_section("OPTIONS")):
        in_page |= set(re.findall(r"\\-(\w+)", tag))
    assert "type" in in_usage
    assert in_page == in_usage | {"h", "help"}


def test_readme_tables_match_the_usage_and_the_page(tmp_path):
    options = {span.split()[0].lstrip("-").split("=")[0]
               for spans in readme_table("### Options") for span in spans[:1]}
    assert options == usage_options(tmp_path) | {"h"}
    statuses = [spans[0] for spans in readme_table("### Exit status")]
    in_page = [" ".join(roff_arguments(tag.split(" ", 1)[1]))
               for tag in tag_lines(page_section("EXIT STATUS"))]
    assert statuses == in_page


def test_the_windows_readme_names_the_options_the_usage_names(tmp_path):
    text = (REPO / "packaging" / "windows" / "README.txt").read_text(encoding="utf-8")
    options_block = text.split("\nOptions (", 1)[1].split("\n\n", 2)[1]
    named = set(re.findall(r"^  -(\w+)", options_block, re.MULTILINE))
    assert named == usage_options(tmp_path)
