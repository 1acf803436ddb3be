#!/usr/bin/python3
"""Builds the RPM of the static cmd_upload for one arch from the files of the
release's Linux tarball (scripts/release.sh runs it):

    rpm_package.py FOLDER OUT_DIR --arch x86_64|aarch64 --version VERSION
                   --source-dir SRC --driver PREFIX --driver-archive ARCHIVE

FOLDER holds what the tarball holds (cmd_upload, cmd_upload.1, README.md,
LICENSE, THIRD_PARTY_NOTICES); OUT_DIR gets cmd_upload-VERSION-1.ARCH.rpm.
packaging/cmd_upload.rpmbuild.in, the RPM's build recipe for rpmbuild, is
filled in with:
- the License: an SPDX expression of the project's own license
  (packaging/copyright) and of every license of what the binary links in,
  from the headings of its THIRD_PARTY_NOTICES and the code the driver in
  PREFIX bundles (as scripts/release_tools/spdx_sbom.py reads them);
- the %changelog: CHANGELOG.md's released sections, newest first, each
  dated its day (the Unreleased section left out);
- the summary and the description of CMakeLists.txt's CPack settings.
rpmbuild runs in a scratch folder with SOURCE_DATE_EPOCH (required) as the
build time and as the latest file time, so the same files give the same
bytes.
"""

import argparse
import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import spdx_sbom  # noqa: E402  (beside this script)

PROJECT_URL = "https://example.org/cmd_upload"


def fail(reason):
    sys.exit(f"rpm_package: {reason}")


def rpm_changelog(markdown, contact):
    """The released sections of a changelog in Keep a Changelog's form as an
    RPM %changelog: "## [VERSION] - 2026-12-15" starts an entry
    "* Tue Dec 15 2026 CONTACT - VERSION-1", "### Added" becomes "Added:",
    "- " items and the lines indented under them stay as they are;
    backquotes are dropped, and % is doubled, which rpmbuild would read as
    a macro. Entries must be dated newest first."""
    heading = re.compile(r"^## \[([^\]]+)\](?: - (\d{4})-(\d{2})-(\d{2}))?$")
    entries = []
    body = None
    previous = None
    for line in markdown.replace("`", "").replace("%", "%%").split("\n"):
        if line.startswith("## "):
            found = heading.match(line)
            if not found:
                fail(f'CHANGELOG.md: a section heading not of the form "## [X.Y.Z] - YYYY-MM-DD": {line}')
            body = None
            if found[1] == "Unreleased":
                continue
            if not found[2]:
                fail(f"CHANGELOG.md: the release {found[1]} has no date")
            date = datetime.date(int(found[2]), int(found[3]), int(found[4]))
            if previous and date >= previous:
                fail(f"CHANGELOG.md: the release {found[1]} is not dated before the release above it")
            previous = date
            body = []
            # Weekday and month in English, whatever the locale.
            day = ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")[date.weekday()]
            month = ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")[date.month - 1]
            entries.append((f"* {day} {month} {date.day:02d} {date.year} {contact} - {found[1]}-1", body))
        elif body is None or not line.strip():
            continue
        elif line.startswith("### "):
            body.append(line[4:].strip() + ":")
        else:
            body.append(line.rstrip())
    return "\n\n".join("\n".join([top] + lines) for top, lines in entries) + "\n"


def linked_licenses(notices, driver):
    """The SPDX ids of what the static binary links in, in the order its
    THIRD_PARTY_NOTICES names them, then the driver's bundled code's."""
    found = []
    lines = [""] + notices.split("\n") + [""]
    for number in range(2, len(lines) - 1):
        if lines[number] == "-" * 79 and lines[number - 1] and not lines[number - 2] and not lines[number + 1]:
            heading = lines[number - 1]
            if heading == "What the MongoDB C driver bundles":
                break
            named = re.search(r" \(([^()]+)\)(?:, as zig \S+ ships it)?$", heading)
            if not named or named[1] not in spdx_sbom.LICENSES:
                fail(f"THIRD_PARTY_NOTICES: the heading {heading!r} names no license known here")
            found.append(spdx_sbom.LICENSES[named[1]])
    found += [part["license"] for part in driver.bundled]
    return found


def license_expression(ids):
    unique = list(dict.fromkeys(ids))
    return " AND ".join(f"({i})" if " AND " in i or " OR " in i else i for i in unique)


def cpack_text(cmake_lists, name):
    found = re.search(rf'set\({name}\s+"((?:[^"\\]|\\.)*)"\)', cmake_lists)
    if not found:
        fail(f"CMakeLists.txt sets no {name}")
    return found[1]


def main():
    parser = argparse.ArgumentParser(description="Builds the RPM of the static cmd_upload.")
    parser.add_argument("folder")
    parser.add_argument("out_dir")
    parser.add_argument("--arch", required=True, choices=["x86_64", "aarch64"])
    parser.add_argument("--version", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--driver-archive", required=True)
    args = parser.parse_args()
    if not os.environ.get("SOURCE_DATE_EPOCH", "").isdigit():
        fail("SOURCE_DATE_EPOCH must hold the release's time in seconds since 1970")

    source = args.source_dir
    with open(os.path.join(source, "packaging", "copyright")) as copyright_file:
        copyright_text = copyright_file.read()
    own_license = spdx_sbom.dep5_license(copyright_text)
    contact = re.search(r"^Upstream-Contact:\s*(.+)$", copyright_text, re.M)
    if not own_license or not contact:
        fail("packaging/copyright names no license for Files: * or no Upstream-Contact")
    with open(os.path.join(args.folder, "THIRD_PARTY_NOTICES")) as notices:
        driver = spdx_sbom.Driver(args.driver, spdx_sbom.driver_archive_names(args.driver_archive))
        licenses = [own_license] + linked_licenses(notices.read(), driver)
    with open(os.path.join(source, "CMakeLists.txt")) as cmake_file:
        cmake_lists = cmake_file.read()
    summary = re.search(r'DESCRIPTION "([^"]+)"', cmake_lists)[1]
    description = cpack_text(cmake_lists, "CPACK_PACKAGE_DESCRIPTION").replace("%", "%%")
    with open(os.path.join(source, "CHANGELOG.md")) as changelog_file:
        changelog = rpm_changelog(changelog_file.read(), contact[1].strip())
    if not changelog.startswith("* ") or f" - {args.version}-1\n" not in changelog.split("\n\n")[0] + "\n":
        fail(f"CHANGELOG.md has no section for the version {args.version} at its top (below Unreleased)")
    with open(os.path.join(source, "packaging", "cmd_upload.rpmbuild.in")) as template:
        recipe = template.read()
    fields = {
        "VERSION": args.version,
        "SUMMARY": summary[0].upper() + summary[1:],
        "LICENSE": license_expression(licenses),
        "URL": PROJECT_URL,
        "PACKAGER": contact[1].strip(),
        "DESCRIPTION": description,
        "CHANGELOG": changelog.rstrip("\n"),
    }
    for name, value in fields.items():
        recipe = recipe.replace(f"@{name}@", value)
    if re.search(r"@[A-Z]+@", recipe):
        fail("packaging/cmd_upload.rpmbuild.in has a field this script does not fill in")

    with tempfile.TemporaryDirectory() as top:
        sources = os.path.join(top, "SOURCES")
        os.makedirs(sources)
        for name in ("cmd_upload", "cmd_upload.1", "README.md", "LICENSE", "THIRD_PARTY_NOTICES"):
            shutil.copy2(os.path.join(args.folder, name), sources)
        shutil.copy2(os.path.join(source, "CHANGELOG.md"), sources)
        recipe_path = os.path.join(top, "cmd_upload.rpmbuild")
        with open(recipe_path, "w") as recipe_file:
            recipe_file.write(recipe)
        # The same umask and locale wherever it is built; no ~/.rpmmacros.
        os.umask(0o022)
        command = ["rpmbuild", "-bb", "--target", f"{args.arch}-linux", "--define", f"_topdir {top}",
                   "--define", "_rpmdir %{_topdir}/RPMS", "--define", "_build_name_fmt %%{NAME}-%%{VERSION}-"
                   "%%{RELEASE}.%%{ARCH}.rpm", recipe_path]
        env = dict(os.environ, LC_ALL="C", TZ="UTC", HOME=top)
        result = subprocess.run(command, capture_output=True, text=True, env=env)
        if result.returncode:
            sys.stderr.write(result.stdout + result.stderr)
            fail(f"rpmbuild failed for {args.arch}")
        name = f"cmd_upload-{args.version}-1.{args.arch}.rpm"
        built = os.path.join(top, "RPMS", name)
        if not os.path.isfile(built):
            fail(f"rpmbuild made no {name}: {os.listdir(os.path.join(top, 'RPMS'))}")
        os.makedirs(args.out_dir, exist_ok=True)
        shutil.copyfile(built, os.path.join(args.out_dir, name))
        os.chmod(os.path.join(args.out_dir, name), 0o644)
        print(os.path.join(args.out_dir, name))


if __name__ == "__main__":
    main()
