#!/usr/bin/python3
"""Writes the release's bill of materials, an SPDX 2.3 document in JSON, from
what the builds left behind (scripts/release.sh runs it):

    spdx_sbom.py DIR VERSION OUT --source-dir SRC --driver-archive ARCHIVE
                 [--windows-driver PREFIX] [--linux-driver ARCH=PREFIX]...

DIR holds the release files (OUT, SHA256SUMS and signatures aside); each
one is a package of the document, with its SHA-256, and what a file holds is
found in it:
- cmd_upload-VERSION.tar.gz, the sources;
- cmd-upload_VERSION_ARCH.deb: the Debian packages that its Depends names,
  each at the version installed here (the one it was built against), with
  its maintainer and the license of its machine-readable copyright file;
- cmd_upload-VERSION-windows-x86_64.zip: cmd_upload.exe, which links in the
  MongoDB C driver installed in the --windows-driver PREFIX and the
  mingw-w64 and GCC run-time libraries, at the versions of the Debian
  packages that hold the libraries the cross compiler links, and the
  compression libraries whose headings ("N. NAME VERSION (LICENSE)") close
  its THIRD_PARTY_NOTICES.txt;
- cmd_upload-VERSION-linux-ARCH.tar.gz: the static cmd_upload, which links
  in every part that the headings of its THIRD_PARTY_NOTICES name ("NAME
  VERSION (LICENSE)[, as zig Z ships it]") and the driver installed in the
  --linux-driver PREFIX for ARCH;
- cmd_upload-VERSION-1.ARCH.rpm: the program of the Linux tarball of ARCH
  (scripts/release_tools/check_release.sh checks that it is the same bytes);
- cmd_upload-VERSION-oci.tar, the container image: the programs of both
  Linux tarballs, and the CA bundle and the time-zone data of the Debian
  packages ca-certificates and tzdata, at the versions installed here.
The driver's version comes from its pkg-config module, the code it bundles
from its THIRD_PARTY_NOTICES (what its mongoc-config.h leaves out left
out), and each bundled part's version from the folder it has in the
driver's ARCHIVE. A file of another name, a notice heading, a license or a
bundled part that this script does not know is refused: the document says
all that is inside, or there is none.

The document's time is SOURCE_DATE_EPOCH, and its namespace is made from
the version and the files' checksums: the same files give the same bytes.
"""

import argparse
import gzip
import hashlib
import io
import json
import os
import re
import subprocess
import sys
import tarfile
import time
import uuid
import zipfile


def fail(reason):
    sys.exit(f"spdx_sbom: {reason}")


# The licenses that the notices' headings name, as SPDX ids.
LICENSES = {
    "Apache License 2.0": "Apache-2.0",
    "Apache License 2.0 with LLVM Exceptions": "Apache-2.0 WITH LLVM-exception",
    "MIT": "MIT",
    "BSD-3-Clause": "BSD-3-Clause",
    "BSD-3-Clause OR GPL-2.0-only": "BSD-3-Clause OR GPL-2.0-only",
}

# The parts the static Linux build's notices name: who made them, and who
# ships them when zig does.
ZIG = "Organization: Zig Software Foundation"
LINUX_PARTS = {
    "OpenSSL": {"originator": "Organization: OpenSSL Software Foundation",
                "cpe": "cpe:2.3:a:openssl:openssl:{version}:*:*:*:*:*:*:*"},
    "musl libc": {"originator": "Organization: musl libc"},
    "LLVM libc++": {"originator": "Organization: LLVM Project"},
    "LLVM libc++abi": {"originator": "Organization: LLVM Project"},
    "LLVM libunwind": {"originator": "Organization: LLVM Project"},
    "zig's compiler-rt": {"originator": ZIG},
    "zstd": {"originator": "Organization: Meta Platforms, Inc.",
             "cpe": "cpe:2.3:a:facebook:zstandard:{version}:*:*:*:*:*:*:*"},
    "snappy": {"originator": "Organization: Google LLC"},
}
# The compression libraries whose license texts close the Windows notices,
# under headings "N. NAME VERSION (LICENSE)" between lines of 79 "=".
WINDOWS_BUILT_PARTS = ("zstd", "snappy")
# What cmd_upload's builds change in the driver's sources: the first lines
# of the change itself, up to the blank line.
DRIVER_CHANGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "internal",
                             "mongo-c-driver-srv-polling.patch")
DRIVER_HEADINGS = re.compile(r"^(The MongoDB C driver \S+ \(Apache License 2\.0\)|What the MongoDB C driver bundles)$")

# What the driver's THIRD_PARTY_NOTICES name: the part's name, its license,
# and where its version comes from in the driver's archive (a folder named
# after it, or a file of the driver itself, whose version is the driver's).
# The style sheet is the driver's documentation's, in no binary.
DRIVER_BUNDLES = {
    "uthash": {"name": "uthash", "license": "BSD-1-Clause", "folder": r"src/uthash/uthash-([0-9][0-9.]*)/"},
    "common-b64.c": {"name": "common-b64.c", "license": "ISC", "file": "src/common/src/common-b64.c"},
    "common-md5.c": {"name": "common-md5.c", "license": "Zlib", "file": "src/common/src/common-md5.c"},
    "utf8proc": {"name": "utf8proc", "license": "MIT", "folder": r"src/utf8proc-([0-9][0-9.]*)/"},
    "zlib": {"name": "zlib", "license": "Zlib", "folder": r"src/zlib-([0-9][0-9.]*)/",
             "only_with": "MONGOC_ENABLE_COMPRESSION_ZLIB"},
    "mongoc.css_t": None,
}

# The run-time libraries of the mingw-w64 cross compiler that a static
# Windows program holds, by the files the compiler links (the Debian
# package that holds them gives the version), as THIRD_PARTY_NOTICES.txt
# names them.
WINDOWS_PARTS = [
    {"name": "mingw-w64 runtime (C run-time start-up code and support library)", "license": "ZPL-2.1",
     "files": ["crt2.o", "libmingw32.a", "libmingwex.a", "libmsvcrt.a"],
     "originator": "Organization: mingw-w64 project"},
    {"name": "gdtoa (number conversion, in the mingw-w64 runtime)", "license": "HPND",
     "files": ["libmingwex.a"], "originator": "Organization: Lucent Technologies"},
    {"name": "winpthreads", "license": "MIT AND BSD-3-Clause", "files": ["libwinpthread.a"],
     "originator": "Organization: mingw-w64 project"},
    {"name": "libstdc++ (GCC run-time library)", "license": "GPL-3.0-or-later WITH GCC-exception-3.1",
     "files": ["libstdc++.a"], "originator": "Organization: GNU Compiler Collection"},
    {"name": "libgcc (GCC run-time library)", "license": "GPL-3.0-or-later WITH GCC-exception-3.1",
     "files": ["libgcc.a", "libgcc_eh.a"], "originator": "Organization: GNU Compiler Collection"},
]
MINGW_CXX = "x86_64-w64-mingw32-g++-posix"

# A Debian copyright file's license, when it is one of these, is an SPDX id
# too.
KNOWN_SPDX_IDS = {"Apache-2.0", "MIT", "ISC", "Zlib", "BSD-1-Clause", "BSD-2-Clause", "BSD-3-Clause", "ZPL-2.1"}


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def spdx_id(*words):
    return "SPDXRef-" + re.sub(r"[^A-Za-z0-9.]+", "-", "-".join(words)).strip("-")


def party(text):
    """'Name <mail>' as an SPDX supplier."""
    found = re.fullmatch(r"\s*(.*?)\s*<([^>]*)>\s*", text)
    return f"Organization: {found[1]} ({found[2]})" if found else f"Organization: {text.strip()}"


# What comes from a Debian package, Debian supplies; its maintainer is
# named in the comment.
DEBIAN = "Organization: Debian"


def dep5_license(text):
    """The License of the "Files: *" paragraph of a machine-readable
    copyright file; None for another form."""
    if not text.startswith("Format:"):
        return None
    for paragraph in re.split(r"\n\s*\n", text):
        if re.search(r"^Files:\s*\*\s*$", paragraph, re.M):
            found = re.search(r"^License:\s*(\S.*)$", paragraph, re.M)
            return found[1].strip() if found else None
    return None


def upstream_version(debian_version):
    return re.sub(r"-[^-]*$", "", debian_version.split(":", 1)[-1])


def purl_deb(package, version, arch):
    quoted = version.replace("%", "%25").replace("+", "%2B").replace(":", "%3A")
    return f"pkg:deb/debian/{package}@{quoted}?arch={arch}"


class Document:
    def __init__(self):
        self.packages = []
        self.relationships = []

    def package(self, ident, name, version, supplier, license_declared, **more):
        entry = {"SPDXID": ident, "name": name}
        if version:
            entry["versionInfo"] = version
        entry["supplier"] = supplier
        entry["downloadLocation"] = "NOASSERTION"
        entry["filesAnalyzed"] = False
        entry["licenseConcluded"] = "NOASSERTION"
        entry["licenseDeclared"] = license_declared
        entry["copyrightText"] = "NOASSERTION"
        entry.update(more)
        self.packages.append(entry)
        return ident

    def relate(self, element, kind, related, comment=None):
        entry = {"spdxElementId": element, "relationshipType": kind, "relatedSpdxElement": related}
        if comment:
            entry["comment"] = comment
        self.relationships.append(entry)


class Driver:
    """The MongoDB C driver installed in PREFIX, and what of its bundled code
    is in the libraries there."""

    def __init__(self, prefix, archive_names):
        modules = [n for n in os.listdir(os.path.join(prefix, "lib", "pkgconfig")) if n.startswith("mongoc")]
        if not modules:
            fail(f"no pkg-config module of the driver in {prefix}")
        with open(os.path.join(prefix, "lib", "pkgconfig", sorted(modules)[0])) as module:
            found = re.search(r"^Version:\s*(\S+)$", module.read(), re.M)
        if not found:
            fail(f"the driver's pkg-config module in {prefix} names no version")
        self.version = found[1]
        config = ""
        for root, _, names in os.walk(os.path.join(prefix, "include")):
            if "mongoc-config.h" in names:
                with open(os.path.join(root, "mongoc-config.h")) as header:
                    config = header.read()
        if not config:
            fail(f"no mongoc-config.h in {prefix}")
        notices = os.path.join(prefix, "share", "mongo-c-driver", self.version, "THIRD_PARTY_NOTICES")
        with open(notices) as text:
            named = re.findall(r"^License notice for (.+?)\s*$", text.read(), re.M)
        self.bundled = []
        for notice in named:
            if notice not in DRIVER_BUNDLES:
                fail(f"the driver's notices name {notice}, which this script does not know")
            part = DRIVER_BUNDLES[notice]
            if part is None:
                continue
            flag = part.get("only_with")
            if flag and not re.search(rf"^#define {flag} 1$", config, re.M):
                continue
            if "folder" in part:
                versions = {m[1] for m in (re.match(part["folder"], n) for n in archive_names) if m}
                if len(versions) != 1:
                    fail(f"the driver's archive has no one folder of {notice}")
                version = versions.pop()
            else:
                if part["file"] not in archive_names:
                    fail(f"the driver's archive has no {part['file']}")
                version = self.version
            self.bundled.append({"name": part["name"], "version": version, "license": part["license"],
                                 "own": "file" in part})


def driver_archive_names(archive):
    """The names in the driver's archive below its top folder, folders with
    a / at the end."""
    names = set()
    with tarfile.open(archive) as tar:
        for entry in tar.getmembers():
            if "/" in entry.name:
                below = entry.name.split("/", 1)[1]
                names.add(below + "/" if entry.isdir() else below)
    return names


def driver_change():
    with open(DRIVER_CHANGE, encoding="utf-8") as change:
        return " ".join(change.read().split("\n\n", 1)[0].split())


def add_driver(doc, binary, where, driver):
    supplier = "Organization: MongoDB, Inc."
    ident = doc.package(spdx_id(where, "mongo-c-driver"), "MongoDB C Driver (libmongoc, libbson)", driver.version,
                        supplier, "Apache-2.0", primaryPackagePurpose="LIBRARY",
                        externalRefs=[{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                                       "referenceLocator": f"pkg:github/mongodb/mongo-c-driver@{driver.version}"}],
                        comment=driver_change())
    doc.relate(binary, "STATIC_LINK", ident)
    for part in driver.bundled:
        comment = f"carried in the MongoDB C driver {driver.version}'s sources"
        if part["own"]:
            comment += ", a file of the driver itself, which gives it its version"
        bundled = doc.package(spdx_id(where, "mongo-c-driver", part["name"]), part["name"], part["version"],
                              supplier, part["license"], primaryPackagePurpose="LIBRARY", comment=comment)
        doc.relate(ident, "CONTAINS", bundled)
        doc.relate(binary, "STATIC_LINK", bundled)


def member(archive_path, name):
    if archive_path.endswith(".zip"):
        with zipfile.ZipFile(archive_path) as archive:
            return archive.read(name)
    with tarfile.open(archive_path) as archive:
        return archive.extractfile(name).read()


def binary_package(doc, release, folder, name, version, own_supplier, own_license, data):
    ident = doc.package(spdx_id(folder, name), name, version, own_supplier, own_license,
                        packageFileName=f"{folder}/{name}",
                        checksums=[{"algorithm": "SHA256", "checksumValue": sha256(data)}],
                        primaryPackagePurpose="APPLICATION")
    doc.relate(release, "CONTAINS", ident)
    return ident


def add_linux(doc, release, file_name, folder, driver, version, supplier, license_id, source):
    binary = binary_package(doc, release, folder, "cmd_upload", version, supplier, license_id,
                            member(file_name, f"{folder}/cmd_upload"))
    doc.relate(binary, "GENERATED_FROM", source)
    notices = member(file_name, f"{folder}/THIRD_PARTY_NOTICES").decode()
    # A heading stands between an empty line and a line of 79 dashes, which
    # an empty line follows; the notices the driver ships, below the last
    # of this build's headings, are the driver's own.
    lines = [""] + notices.split("\n") + [""]
    headings = []
    for number in range(2, len(lines) - 1):
        if lines[number] == "-" * 79 and lines[number - 1] and not lines[number - 2] and not lines[number + 1]:
            heading = lines[number - 1]
            if heading == "What the MongoDB C driver bundles":
                break
            headings.append(heading)
    driver_seen = False
    for heading in headings:
        if DRIVER_HEADINGS.match(heading):
            if f" {driver.version} " not in heading:
                fail(f"{file_name}: {heading!r} names another version than {driver.version}")
            driver_seen = True
            continue
        found = re.fullmatch(r"(.+) ([0-9][0-9A-Za-z.+~-]*) \(([^()]+)\)(?:, as zig (\S+) ships it)?", heading)
        if not found or found[1] not in LINUX_PARTS:
            fail(f"{file_name}: the notice heading {heading!r} names no part this script knows")
        if found[3] not in LICENSES:
            fail(f"{file_name}: the license {found[3]!r} has no SPDX id here")
        part = LINUX_PARTS[found[1]]
        more = {"originator": part["originator"], "primaryPackagePurpose": "LIBRARY"}
        if "cpe" in part:
            more["externalRefs"] = [{"referenceCategory": "SECURITY", "referenceType": "cpe23Type",
                                     "referenceLocator": part["cpe"].format(version=found[2])}]
        if found[4]:
            more["comment"] = f"as zig {found[4]} ships it"
        component = doc.package(spdx_id(folder, found[1]), found[1], found[2], ZIG if found[4] else part["originator"],
                                LICENSES[found[3]], **more)
        doc.relate(binary, "STATIC_LINK", component)
    if not driver_seen:
        fail(f"{file_name}: THIRD_PARTY_NOTICES names no MongoDB C driver")
    add_driver(doc, binary, folder, driver)


def debian_package_of(path):
    owner = run("dpkg-query", "-S", os.path.realpath(path)).split(":", 1)[0].strip()
    return owner.split(",")[0].strip()


def debian_facts(package):
    fields = run("dpkg-query", "-W", "-f", "${Version}\\t${Architecture}\\t${Maintainer}", package).split("\t")
    return {"version": fields[0], "arch": fields[1], "maintainer": fields[2]}


def add_windows(doc, release, file_name, folder, driver, version, supplier, license_id, source):
    binary = binary_package(doc, release, folder, "cmd_upload.exe", version, supplier, license_id,
                            member(file_name, f"{folder}/cmd_upload.exe"))
    doc.relate(binary, "GENERATED_FROM", source)
    add_driver(doc, binary, folder, driver)
    notices = member(file_name, f"{folder}/THIRD_PARTY_NOTICES.txt").decode().replace("\r\n", "\n")
    headings = re.findall(r"^={79}\n[0-9]+\. (\S+) ([0-9][0-9A-Za-z.+~-]*) \(([^()]+)\)\n={79}$", notices, re.M)
    if sorted(h[0] for h in headings) != sorted(WINDOWS_BUILT_PARTS):
        fail(f"{file_name}: THIRD_PARTY_NOTICES.txt names {[h[0] for h in headings]}, not {WINDOWS_BUILT_PARTS}")
    for name, part_version, license_name in headings:
        if license_name not in LICENSES:
            fail(f"{file_name}: the license {license_name!r} has no SPDX id here")
        part = LINUX_PARTS[name]
        more = {"originator": part["originator"], "primaryPackagePurpose": "LIBRARY",
                "comment": "built from its source archive, static"}
        if "cpe" in part:
            more["externalRefs"] = [{"referenceCategory": "SECURITY", "referenceType": "cpe23Type",
                                     "referenceLocator": part["cpe"].format(version=part_version)}]
        component = doc.package(spdx_id(folder, name), name, part_version, part["originator"],
                                LICENSES[license_name], **more)
        doc.relate(binary, "STATIC_LINK", component)
    for part in WINDOWS_PARTS:
        packages = sorted({debian_package_of(run(MINGW_CXX, f"-print-file-name={f}").strip()) for f in part["files"]})
        if len(packages) != 1:
            fail(f"the libraries of {part['name']} come from {packages}, not one Debian package")
        facts = debian_facts(packages[0])
        component = doc.package(
            spdx_id(folder, part["name"].split(" ")[0]), part["name"], upstream_version(facts["version"]),
            DEBIAN, part["license"], originator=part["originator"], primaryPackagePurpose="LIBRARY",
            comment=f"from Debian's {packages[0]} {facts['version']} (maintainer {facts['maintainer']}):"
                    f" {', '.join(part['files'])}",
            externalRefs=[{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                           "referenceLocator": purl_deb(packages[0], facts["version"], facts["arch"])}])
        doc.relate(binary, "STATIC_LINK", component)


def add_debian(doc, release, file_name):
    depends = run("dpkg-deb", "-f", file_name, "Depends").strip()
    for alternatives in filter(None, (d.strip() for d in depends.split(","))):
        # The first of alternatives is the one the build took.
        found = re.fullmatch(r"([a-z0-9][a-z0-9+.-]*)(?::\S+)?(?:\s*\(([^)]*)\))?", alternatives.split("|")[0].strip())
        if not found:
            fail(f"{file_name}: Depends names {alternatives!r}")
        package = found[1]
        facts = debian_facts(package)
        try:
            with open(f"/usr/share/doc/{package}/copyright") as copyright_file:
                declared = dep5_license(copyright_file.read()) or "NOASSERTION"
        except FileNotFoundError:
            declared = "NOASSERTION"
        # Debian's short names are SPDX ids only in part (GPL-2+ is not).
        if declared not in KNOWN_SPDX_IDS:
            declared = "NOASSERTION"
        component = doc.package(
            spdx_id("debian", package), package, facts["version"], DEBIAN, declared,
            primaryPackagePurpose="LIBRARY",
            comment=f"maintainer {facts['maintainer']}; the version installed where"
                    f" {os.path.basename(file_name)} was built",
            externalRefs=[{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                           "referenceLocator": purl_deb(package, facts["version"], facts["arch"])}])
        doc.relate(release, "DEPENDS_ON", component, comment=f"Depends: {alternatives}")


# What the container image holds besides the programs: the Debian package,
# the license of what the image takes from it, and which files.
IMAGE_PARTS = [
    {"package": "ca-certificates", "license": "MPL-2.0",
     "comment": "the CA bundle /etc/ssl/certs/ca-certificates.crt: the package's certificates (Mozilla's CA list)"},
    {"package": "tzdata", "license": "NOASSERTION",
     "comment": "the time-zone data /usr/share/zoneinfo (without right/), which is in the public domain"},
]

# The image's platforms, by the Linux tarballs' arch names.
IMAGE_PLATFORMS = {"amd64": "x86_64", "arm64": "aarch64"}


def add_image(doc, release, version):
    for platform, arch in IMAGE_PLATFORMS.items():
        doc.relate(release, "CONTAINS", spdx_id(f"cmd_upload-{version}-linux-{arch}", "cmd_upload"),
                   comment=f"the entry point of linux/{platform}")
    for part in IMAGE_PARTS:
        facts = debian_facts(part["package"])
        component = doc.package(
            spdx_id("image", part["package"]), part["package"], facts["version"], DEBIAN, part["license"],
            primaryPackagePurpose="OTHER",
            comment=f"{part['comment']}; maintainer {facts['maintainer']}, the version installed where the image"
                    " was built",
            externalRefs=[{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                           "referenceLocator": purl_deb(part["package"], facts["version"], facts["arch"])}])
        doc.relate(release, "CONTAINS", component)


def main():
    parser = argparse.ArgumentParser(description="Writes the release's SPDX bill of materials.")
    parser.add_argument("dir")
    parser.add_argument("version")
    parser.add_argument("out")
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--driver-archive")
    parser.add_argument("--windows-driver")
    parser.add_argument("--linux-driver", action="append", default=[])
    args = parser.parse_args()
    epoch = os.environ.get("SOURCE_DATE_EPOCH", "")
    if not epoch.isdigit():
        fail("SOURCE_DATE_EPOCH must hold the release's time in seconds since 1970")
    version = args.version
    os.chdir(args.dir)

    with open(os.path.join(args.source_dir, "packaging", "copyright")) as copyright_file:
        copyright_text = copyright_file.read()
    own_license = dep5_license(copyright_text)
    contact = re.search(r"^Upstream-Contact:\s*(.+)$", copyright_text, re.M)
    if not own_license or not contact:
        fail("packaging/copyright names no license for Files: * or no Upstream-Contact")
    supplier = party(contact[1])

    names = sorted(n for n in os.listdir(".")
                   if n not in (args.out, "SHA256SUMS") and not n.endswith(".asc") and os.path.isfile(n))
    archive_names = None
    drivers = {}

    def driver_in(prefix):
        nonlocal archive_names
        if archive_names is None:
            if not args.driver_archive:
                fail("a binary links in the driver, and no --driver-archive is given")
            archive_names = driver_archive_names(args.driver_archive)
        if prefix not in drivers:
            drivers[prefix] = Driver(prefix, archive_names)
        return drivers[prefix]

    linux_drivers = dict(d.split("=", 1) for d in args.linux_driver)
    doc = Document()
    checksums = {}
    purposes = []
    later = []  # the RPMs and the image, which hold the tarballs' programs
    source_name = f"cmd_upload-{version}.tar.gz"
    for name in names:
        with open(name, "rb") as release_file:
            checksums[name] = sha256(release_file.read())
        windows = re.fullmatch(rf"(cmd_upload-{re.escape(version)}-windows-x86_64)\.zip", name)
        linux = re.fullmatch(rf"(cmd_upload-{re.escape(version)}-linux-(x86_64|aarch64))\.tar\.gz", name)
        debian = re.fullmatch(rf"cmd-upload_{re.escape(version)}_[a-z0-9]+\.deb", name)
        rpm = re.fullmatch(rf"cmd_upload-{re.escape(version)}-1\.(x86_64|aarch64)\.rpm", name)
        image = name == f"cmd_upload-{version}-oci.tar"
        if rpm or image:
            later.append((name, rpm, image))
            continue
        if name == source_name:
            purpose = "SOURCE"
        elif windows or linux:
            purpose = "ARCHIVE"
        elif debian:
            purpose = "INSTALL"
        else:
            fail(f"{name} in {args.dir} is no release file this script knows")
        purposes.append((name, purpose, windows, linux, debian))

    if source_name not in checksums:
        fail(f"no source archive {source_name} in {args.dir}")
    source = spdx_id(source_name)
    for name, purpose, windows, linux, debian in purposes:
        ident = doc.package(spdx_id(name), "cmd_upload", version, supplier, own_license, packageFileName=name,
                            checksums=[{"algorithm": "SHA256", "checksumValue": checksums[name]}],
                            primaryPackagePurpose=purpose)
        doc.relate("SPDXRef-DOCUMENT", "DESCRIBES", ident)
        if windows:
            if not args.windows_driver:
                fail(f"{name}: no --windows-driver given")
            add_windows(doc, ident, name, windows[1], driver_in(args.windows_driver), version, supplier,
                        own_license, source)
        elif linux:
            if linux[2] not in linux_drivers:
                fail(f"{name}: no --linux-driver {linux[2]}=PREFIX given")
            add_linux(doc, ident, name, linux[1], driver_in(linux_drivers[linux[2]]), version, supplier,
                      own_license, source)
        elif debian:
            doc.relate(ident, "GENERATED_FROM", source)
            add_debian(doc, ident, name)
    for name, rpm, image in later:
        tarball = f"cmd_upload-{version}-linux-{rpm[1] if rpm else 'x86_64'}.tar.gz"
        if tarball not in checksums or (image and f"cmd_upload-{version}-linux-aarch64.tar.gz" not in checksums):
            fail(f"{name} holds the programs of the Linux tarballs, which are not in {args.dir}")
        ident = doc.package(spdx_id(name), "cmd_upload", version, supplier, own_license, packageFileName=name,
                            checksums=[{"algorithm": "SHA256", "checksumValue": checksums[name]}],
                            primaryPackagePurpose="CONTAINER" if image else "INSTALL")
        doc.relate("SPDXRef-DOCUMENT", "DESCRIBES", ident)
        if rpm:
            doc.relate(ident, "CONTAINS", spdx_id(f"cmd_upload-{version}-linux-{rpm[1]}", "cmd_upload"),
                       comment="/usr/bin/cmd_upload")
        else:
            add_image(doc, ident, version)

    listed = "".join(f"{checksums[n]}  {n}\n" for n in names)
    namespace = uuid.uuid5(uuid.NAMESPACE_URL, f"cmd_upload-{version}\n{listed}")
    document = {
        "spdxVersion": "SPDX-2.3",
        "dataLicense": "CC0-1.0",
        "SPDXID": "SPDXRef-DOCUMENT",
        "name": f"cmd_upload-{version}",
        "documentNamespace": f"https://spdx.org/spdxdocs/cmd_upload-{version}-{namespace}",
        "creationInfo": {
            "created": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(int(epoch))),
            "creators": [f"Tool: cmd_upload-spdx_sbom.py-{version}", supplier],
        },
        "packages": doc.packages,
        "relationships": doc.relationships,
    }
    with open(args.out, "w") as out:
        json.dump(document, out, indent=2, ensure_ascii=False)
        out.write("\n")


if __name__ == "__main__":
    main()
