"""What the Debian package gets beyond the installed files
(packaging/debian_package.cmake, which CPack runs on the files it staged): the
manual page compressed without a name or time, the copyright file, and
CHANGELOG.md's released sections as a Debian changelog. The script runs here
on a scratch staging folder with the variables CPack gives it;
scripts/internal/check_install.sh runs lintian on the real package. None of these
reach a server."""

import datetime
import gzip
import re
import shutil
import stat
import subprocess

import pytest

from conftest import REPO

SCRIPT = REPO / "packaging" / "debian_package.cmake"
CONTACT = "cmd_upload developers <cmd-upload@example.org>"
PAGE_TEXT = ".TH CMD_UPLOAD 1\n.SH NAME\ncmd_upload \\- test page\n"


def project_version():
    text = (REPO / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(cmd_upload\s+VERSION (\S+)", text).group(1)


def run_script(tmp_path, changelog, version, generator="DEB"):
    """Stages a package's files under tmp_path, runs the script on them as
    CPack would, and returns its result and the staged /usr folder."""
    source = tmp_path / "source"
    (source / "packaging").mkdir(parents=True)
    shutil.copy(REPO / "packaging" / "copyright", source / "packaging" / "copyright")
    (source / "CHANGELOG.md").write_text(changelog, encoding="utf-8")
    staged = tmp_path / "staging"
    (staged / "usr" / "share" / "man" / "man1").mkdir(parents=True)
    (staged / "usr" / "share" / "man" / "man1" / "cmd_upload.1").write_text(PAGE_TEXT, encoding="utf-8")
    variables = {
        "CPACK_GENERATOR": generator,
        "CPACK_TEMPORARY_DIRECTORY": staged,
        "CPACK_PACKAGING_INSTALL_PREFIX": "/usr",
        "CPACK_PACKAGE_NAME": "cmd-upload",
        "CPACK_PACKAGE_VERSION": version,
        "CPACK_PACKAGE_CONTACT": CONTACT,
        "CPACK_CMD_UPLOAD_SOURCE_DIR": source,
    }
    command = ["cmake"] + [f"-D{name}={value}" for name, value in variables.items()] + ["-P", str(SCRIPT)]
    result = subprocess.run(command, capture_output=True, text=True, timeout=60)
    return result, staged / "usr"


def debian_changelog(usr):
    with gzip.open(usr / "share" / "doc" / "cmd-upload" / "changelog.gz", "rt", encoding="utf-8") as f:
        return f.read()


def date_line(year, month, day):
    return datetime.date(year, month, day).strftime("%a, %d %b %Y") + " 00:00:00 +0000"


def test_the_projects_changelog_carries_its_version(tmp_path):
    version = project_version()
    result, usr = run_script(tmp_path, (REPO / "CHANGELOG.md").read_text(encoding="utf-8"), version)
    assert result.returncode == 0, result.stderr
    changelog = usr / "share" / "doc" / "cmd-upload" / "changelog"
    changelog.write_text(debian_changelog(usr), encoding="utf-8")
    parsed = subprocess.run(["dpkg-parsechangelog", "-l", str(changelog), "-S", "Version"],
                            capture_output=True, text=True, check=True)
    assert parsed.stdout.strip() == version
    assert parsed.stderr == ""
    # lintian warns of a line of changes 80 columns wide or wider.
    lines = changelog.read_text(encoding="utf-8").splitlines()
    long_lines = [line for line in lines if line.startswith("  ") and len(line) >= 80]
    assert not long_lines


def test_released_sections_become_debian_entries(tmp_path):
    # Their Development sections (the test harness, the scripts) are left out.
    markdown = (
        "# Changelog\n\nIntroduction, left out.\n\n"
        "## [Unreleased]\n\n### Added\n\n- not released yet\n\n"
        "## [1.0.0] - 2024-02-29\n\n"
        "A leap day.\n\n"
        "### Changed\n\n"
        "- `-drop` reads [a; b]\n"
        "  over two lines\n"
        "- one more\n\n"
        "### Development\n\n"
        "- the test harness, left out\n"
        "  with #2 and ## in its text\n\n"
        "### Fixed\n\n"
        "- a fix\n\n"
        "## [0.9.0] - 2000-01-01\n\n"
        "- the first\n\n"
        "### Development\n\n"
        "- the scripts, left out\n"
    )
    result, usr = run_script(tmp_path, markdown, "1.0.0")
    assert result.returncode == 0, result.stderr
    assert debian_changelog(usr) == (
        "cmd-upload (1.0.0) unstable; urgency=medium\n\n"
        "  A leap day.\n\n"
        "  Changed:\n\n"
        "  * -drop reads [a; b]\n"
        "    over two lines\n"
        "  * one more\n\n"
        "  Fixed:\n\n"
        "  * a fix\n\n"
        f" -- {CONTACT}  {date_line(2024, 2, 29)}\n\n"
        "cmd-upload (0.9.0) unstable; urgency=medium\n\n"
        "  * the first\n\n"
        f" -- {CONTACT}  {date_line(2000, 1, 1)}\n\n"
    )
    # Debian's own parser reads it without a complaint.
    (tmp_path / "changelog").write_text(debian_changelog(usr), encoding="utf-8")
    parsed = subprocess.run(["dpkg-parsechangelog", "-l", str(tmp_path / "changelog"), "--all", "--format", "rfc822"],
                            capture_output=True, text=True, check=True)
    assert re.findall(r"^Version: (.*)$", parsed.stdout, re.MULTILINE) == ["1.0.0", "0.9.0"]
    assert parsed.stderr == ""


@pytest.mark.parametrize("case, markdown, error", [
    ("no section for the version", "## [Unreleased]\n\n## [0.9.0] - 2026-01-02\n\n- x\n",
     "no section for the version 1.0.0"),
    ("only unreleased items", "## [Unreleased]\n\n- x\n", "no section for the version 1.0.0"),
    ("the same day as the release before",
     "## [1.0.0] - 2026-01-02\n\n- x\n\n## [0.9.0] - 2026-01-02\n\n- y\n",
     "the release 0.9.0 is not dated before the release above it"),
    ("an undated release", "## [1.0.0]\n\n- x\n", "the release 1.0.0 has no date"),
    ("another heading", "## 1.0.0 - 2026-01-02\n\n- x\n", "a section heading not of the form"),
])
def test_a_changelog_that_cannot_make_the_entries_is_refused(tmp_path, case, markdown, error):
    result, usr = run_script(tmp_path, markdown, "1.0.0")
    assert result.returncode != 0, case
    assert error in " ".join(result.stderr.split()), case
    assert not (usr / "share" / "doc" / "cmd-upload" / "changelog.gz").exists(), case


def test_manual_page_compressed_and_copyright_added(tmp_path):
    result, usr = run_script(tmp_path, "## [1.0.0] - 2026-01-02\n\n- x\n", "1.0.0")
    assert result.returncode == 0, result.stderr
    man1 = usr / "share" / "man" / "man1"
    assert sorted(p.name for p in man1.iterdir()) == ["cmd_upload.1.gz"]
    compressed = (man1 / "cmd_upload.1.gz").read_bytes()
    # gzip -n: no file name (flag bit 3) and no time (bytes 4-7) in the header.
    assert compressed[3] & 0x08 == 0
    assert compressed[4:8] == b"\0\0\0\0"
    assert gzip.decompress(compressed).decode() == PAGE_TEXT
    doc = usr / "share" / "doc" / "cmd-upload"
    assert (doc / "copyright").read_bytes() == (REPO / "packaging" / "copyright").read_bytes()
    for path in [man1 / "cmd_upload.1.gz", doc / "copyright", doc / "changelog.gz"]:
        assert stat.S_IMODE(path.stat().st_mode) == 0o644, path
    assert stat.S_IMODE(doc.stat().st_mode) == 0o755


def test_other_package_kinds_are_left_alone(tmp_path):
    result, usr = run_script(tmp_path, "## [1.0.0] - 2026-01-02\n\n- x\n", "1.0.0", generator="TGZ")
    assert result.returncode == 0, result.stderr
    assert sorted(str(p.relative_to(usr)) for p in usr.rglob("*") if p.is_file()) == ["share/man/man1/cmd_upload.1"]


def test_the_users_changelog_leaves_out_the_development_sections(tmp_path):
    """The zip's CHANGELOG.txt: CHANGELOG.md as scripts/release.sh copies it."""
    project = (REPO / "CHANGELOG.md").read_text(encoding="utf-8")
    out = tmp_path / "CHANGELOG.users.md"
    subprocess.run(["cmake", f"-DCHANGELOG={REPO / 'CHANGELOG.md'}", f"-DOUT={out}", "-P",
                    str(REPO / "packaging" / "users_changelog.cmake")], check=True, timeout=60)
    users = out.read_text(encoding="utf-8").splitlines()
    assert "### Development" not in users
    # Everything else stays: the lines from each Development heading up to
    # the next heading, and the blank lines before it, are all that go.
    expected, skipping = [], False
    for line in project.splitlines():
        if line.startswith("#"):
            skipping = line == "### Development"
            if skipping:
                while expected and expected[-1] == "":
                    expected.pop()
                continue
            if expected and expected[-1] != "":
                expected.append("")
        if not skipping:
            expected.append(line)
    assert users == expected
