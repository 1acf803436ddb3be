"""The Markdown documents: README.md is a short entry page that opens with
the commands that set up and test a clone; every relative link of the
documents leads to a file, and to a heading of it when it names one; and no
message of the manual page's DIAGNOSTICS is typed out again in them, so the
page stays the one place of each message's text. None of these reach a
server."""

import re

import pytest

from conftest import REPO
from message_sources import page_messages

README = REPO / "README.md"
DOCUMENTS = sorted([README, REPO / "bench" / "README.md", *(REPO / "doc").rglob("*.md")])
USER_TEXTS = DOCUMENTS + [REPO / "packaging" / "windows" / "README.txt"]
LINK = re.compile(r"\]\(([^)\s]+)\)")


def heading_anchors(path):
    """The anchors a Markdown renderer gives the headings of path: lower
    case, punctuation dropped, spaces as dashes."""
    anchors = set()
    for line in path.read_text(encoding="utf-8").splitlines():
        if match := re.match(r"#+ (.*)", line):
            anchors.add(re.sub(r"[^\w\- ]", "", match.group(1).lower()).replace(" ", "-"))
    return anchors


def test_readme_is_an_entry_page_that_opens_with_the_commands():
    lines = README.read_text(encoding="utf-8").splitlines()
    assert len(lines) <= 200, f"README.md has {len(lines)} lines; it should stay an entry page"
    first_section = lines[:lines.index(next(line for line in lines[1:] if line.startswith("## Install")))]
    for command in ["scripts/demo.sh", "scripts/test.sh --quick", "scripts/test.sh "]:
        assert any(line.strip().startswith(command.strip()) for line in first_section
                   if line.startswith("    ")), f"README.md's first section lacks {command!r}"


@pytest.mark.parametrize("document", DOCUMENTS, ids=lambda path: str(path.relative_to(REPO)))
def test_every_link_resolves(document):
    broken = []
    for target in LINK.findall(document.read_text(encoding="utf-8")):
        if re.match(r"[a-z]+:", target):
            continue  # a web address: nothing to check here
        path, _, anchor = target.partition("#")
        linked = (document.parent / path).resolve() if path else document
        if not linked.exists():
            broken.append(target)
        elif anchor and (linked.suffix != ".md" or anchor not in heading_anchors(linked)):
            broken.append(target)
    assert not broken, f"links of {document.relative_to(REPO)} that lead nowhere: {broken}"


def test_no_message_is_typed_out_again():
    # Messages short enough to stand in a sentence by chance are left out.
    messages = [m for m in page_messages() if len(m) >= 30]
    copies = [(str(path.relative_to(REPO)), m) for path in USER_TEXTS
              for m in messages if m in path.read_text(encoding="utf-8")]
    assert not copies, (
        "these documents repeat a message of the manual page's DIAGNOSTICS, which is its one "
        f"home: point to the page instead: {copies}")


def test_the_release_files_table_holds_what_the_release_check_pins():
    """doc/dev/releasing.md lists what each archive and the RPMs hold; the
    release check pins the members of the real ones (scripts/release_tools/check_release.sh)."""
    check_release = REPO / "scripts" / "release_tools" / "check_release.sh"
    pinned = re.findall(r'\[ "\$held" = "([^"]*)" \]', check_release.read_text())
    archives = [sorted(re.findall(r"\$folder/(\S+)", members)) for members in pinned if "$folder/" in members]
    # The RPM's list names its folders too; the table names the files.
    rpm = [path for members in pinned if "$folder/" not in members for path in members.split()]
    rpm = sorted(path for path in rpm if not any(other.startswith(path + "/") for other in rpm))
    rows = {}
    for line in (REPO / "doc" / "dev" / "releasing.md").read_text(encoding="utf-8").splitlines():
        columns = line.split(" | ")
        if line.startswith("| `cmd_upload-") and len(columns) == 3:
            rows[columns[0]] = sorted(re.findall(r"`([^`]+)`", columns[2]))
    zip_members = next(held for name, held in rows.items() if "windows-x86_64.zip" in name)
    tarball_members = next(held for name, held in rows.items() if "linux-x86_64.tar.gz" in name)
    rpm_members = next(held for name, held in rows.items() if ".x86_64.rpm" in name)
    assert archives == [zip_members, tarball_members]
    assert rpm == rpm_members
