"""What scripts/release_tools/rpm_package.py writes into the RPM's build recipe: CHANGELOG.md's
released sections as an RPM %changelog, and the License expression from the
static binary's notices. scripts/release_tools/check_release.sh builds and installs the
real packages. None of these reach a server."""

import datetime
import sys

import pytest

from conftest import REPO

sys.path.insert(0, str(REPO / "scripts" / "release_tools"))
import rpm_package  # noqa: E402

CONTACT = "cmd_upload developers <cmd-upload@example.org>"


def test_released_sections_become_entries_newest_first():
    markdown = """# Changelog

Intro text, left out.

## [Unreleased]

### Added

- not released yet

## [1.1.0] - 2027-03-01

### Fixed

- a `quoted` fix at 100% of the rows,
  continued on a second line

## [1.0.0] - 2026-12-15

The first release.

### Added

- everything
"""
    changelog = rpm_package.rpm_changelog(markdown, CONTACT)
    day = datetime.date(2027, 3, 1).strftime("%a")
    assert changelog == (
        f"* {day} Mar 01 2027 {CONTACT} - 1.1.0-1\n"
        "Fixed:\n"
        "- a quoted fix at 100%% of the rows,\n"
        "  continued on a second line\n"
        "\n"
        f"* Tue Dec 15 2026 {CONTACT} - 1.0.0-1\n"
        "The first release.\n"
        "Added:\n"
        "- everything\n")
    assert "not released yet" not in changelog


@pytest.mark.parametrize("markdown, message", [
    ("## [1.0.0]\n\n- x\n", "has no date"),
    ("## 1.0.0 - 2026-12-15\n", "a section heading not of the form"),
    ("## [1.0.0] - 2026-12-15\n\n- x\n\n## [1.1.0] - 2027-01-01\n\n- y\n", "is not dated before"),
    ("## [1.1.0] - 2026-12-15\n\n- x\n\n## [1.0.0] - 2026-12-15\n\n- y\n", "is not dated before"),
])
def test_changelogs_that_cannot_be_entries_are_refused(markdown, message):
    with pytest.raises(SystemExit) as refused:
        rpm_package.rpm_changelog(markdown, CONTACT)
    assert message in str(refused.value)


class BundledNothing:
    bundled = [{"license": "ISC"}, {"license": "Zlib"}, {"license": "MIT"}]


def notices(*headings):
    return "".join(f"\n{h}\n{'-' * 79}\n\ntext\n" for h in headings)


def test_the_license_names_every_linked_license_once_in_notice_order():
    text = notices("OpenSSL 3.5.7 (Apache License 2.0)", "musl libc 1.2.5 (MIT), as zig 0.17.0 ships it",
                   "LLVM libc++ 22.1.8 (Apache License 2.0 with LLVM Exceptions), as zig 0.17.0 ships it",
                   "The MongoDB C driver 2.5.0 (Apache License 2.0)", "What the MongoDB C driver bundles",
                   "License notice for uthash (not read: below the driver's heading)")
    ids = ["Apache-2.0"] + rpm_package.linked_licenses(text, BundledNothing())
    assert rpm_package.license_expression(ids) == \
        "Apache-2.0 AND MIT AND Apache-2.0 WITH LLVM-exception AND ISC AND Zlib"
    assert rpm_package.license_expression(["Apache-2.0", "MIT AND BSD-3-Clause"]) == \
        "Apache-2.0 AND (MIT AND BSD-3-Clause)"


def test_a_license_without_an_spdx_id_is_refused():
    with pytest.raises(SystemExit) as refused:
        rpm_package.linked_licenses(notices("Something 1.0 (Some License)"), BundledNothing())
    assert "names no license known here" in str(refused.value)
