"""The manual page, doc/cmd_upload.1.in: it renders without a warning, and it
documents the options the tool accepts and the messages that README.md's
table explains. None of these reach a server."""

import re
import subprocess

import pytest

from conftest import REPO, run_tool

PAGE = REPO / "doc" / "cmd_upload.1.in"
README = REPO / "README.md"
MESSAGE_TABLE_HEADING = "### What the messages mean"

# The roff escapes a tag may use, and the text each stands for.
ROFF_ESCAPES = {"\\-": "-", "\\%": "", "\\&": "", "\\e": "\\", "\\(dq": '"', "\\(aq": "'", "\\ ": " "}


def unescape(text):
    def replace(match):
        escape = match.group(0)
        assert escape in ROFF_ESCAPES, f"unexpected roff escape {escape!r} in {text!r}"
        return ROFF_ESCAPES[escape]

    return re.sub(r"\\(\(..|.)", replace, text)


def page_section(name):
    """The source lines of the page's section NAME, without its .SH line."""
    lines = PAGE.read_text(encoding="utf-8").splitlines()
    start = lines.index(f".SH {name}") + 1
    end = next((i for i in range(start, len(lines)) if lines[i].startswith(".SH ")), len(lines))
    return lines[start:end]


def tag_lines(section):
    """The lines that follow .TP or .TQ: the tags of a list."""
    return [section[i + 1] for i, line in enumerate(section[:-1]) if line in (".TP", ".TQ")]


def page_messages():
    messages = []
    for tag in tag_lines(page_section("DIAGNOSTICS")):
        match = re.fullmatch(r'\.B (?:"(.*)"|(.*))', tag)
        assert match, f"a DIAGNOSTICS tag should be one message in bold (.B): {tag!r}"
        messages.append(unescape(match.group(1) if match.group(1) is not None else match.group(2)))
    return messages


def readme_messages():
    """Every `code span` in the first column of README.md's message table."""
    text = README.read_text(encoding="utf-8")
    after_heading = text.split(MESSAGE_TABLE_HEADING + "\n", 1)[1]
    rows = re.findall(r"^\|(.*?)\|.*\|$", after_heading.split("\n\n#", 1)[0], re.MULTILINE)
    messages = []
    for first_column in rows[2:]:  # after the heading and the |---| line
        spans = re.findall(r"`([^`]+)`", first_column)
        assert spans, f"a message table row should name its messages in backticks: {first_column!r}"
        messages.extend(spans)
    return messages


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


def test_page_and_readme_list_the_same_messages():
    in_page, in_readme = page_messages(), readme_messages()
    assert len(in_page) == len(set(in_page)), "the manual page lists a message twice"
    only_in_readme = sorted(set(in_readme) - set(in_page))
    only_in_page = sorted(set(in_page) - set(in_readme))
    assert not only_in_readme, f"README.md's message table has, the manual page lacks: {only_in_readme}"
    assert not only_in_page, f"the manual page has, README.md's message table lacks: {only_in_page}"


def test_page_documents_every_option_the_usage_names(tmp_path):
    code, _, usage = run_tool(["-h"], tmp_path)
    assert code == 0
    in_usage = set(re.findall(r"^  -(\w+)", usage, re.MULTILINE))
    in_page = set()
    for tag in tag_lines(page_section("OPTIONS")):
        in_page |= set(re.findall(r"\\-(\w+)", tag))
    assert "type" in in_usage, usage
    assert in_page == in_usage | {"h", "help"}
