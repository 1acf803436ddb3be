#!/usr/bin/python3
"""Checks the Windows exe as it is shipped (scripts/build_windows.sh runs it):

    check_windows_exe.py EXE VERSION PATH...

- its application manifest: runs as invoker, long paths, the ANSI code page
  UTF-8, Windows 10 among the supported systems;
- its version information: file and product version VERSION, product name,
  description, copyright and original file name;
- stripped (no symbol table, no debug sections), no link time stamp;
- none of the PATHs (the checkout, the home folder, the caches, the
  temporary folder) inside, in UTF-8 or UTF-16.

Reads the exe with pefile (Debian's python3-pefile). Says what it found on
one line; exits 1 with the reason when a check fails.
"""

import os
import sys
import xml.etree.ElementTree as ElementTree

import pefile

RT_MANIFEST = 24
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"


def fail(reason):
    sys.exit(f"check_windows_exe: {reason}")


def manifest_of(pe):
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id != RT_MANIFEST:
            continue
        for name in kind.directory.entries:
            for language in name.directory.entries:
                data = language.data.struct
                return pe.get_data(data.OffsetToData, data.Size)
    fail("no application manifest")


def check_manifest(pe):
    root = ElementTree.fromstring(manifest_of(pe))
    found = {}
    for element in root.iter():
        tag = element.tag.split("}")[-1]
        if tag == "requestedExecutionLevel":
            found["level"] = element.get("level")
        elif tag == "supportedOS":
            found.setdefault("systems", []).append(element.get("Id"))
        elif tag in ("longPathAware", "activeCodePage"):
            found[tag] = (element.text or "").strip()
    expected = {"level": "asInvoker", "longPathAware": "true", "activeCodePage": "UTF-8"}
    for key, value in expected.items():
        if found.get(key) != value:
            fail(f"the manifest's {key} is {found.get(key)!r}, not {value!r}")
    if WINDOWS_10 not in found.get("systems", []):
        fail("the manifest does not name Windows 10 and 11 as supported")


def check_version(pe, version):
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    for key in ("FileVersion", "ProductVersion"):
        if strings.get(key) != version:
            fail(f"the version information's {key} is {strings.get(key)!r}, not {version!r}")
    if strings.get("OriginalFilename") != "cmd_upload.exe":
        fail(f"the version information's OriginalFilename is {strings.get('OriginalFilename')!r}")
    for key in ("ProductName", "FileDescription", "LegalCopyright"):
        if not strings.get(key):
            fail(f"the version information has no {key}")
    fixed = pe.VS_FIXEDFILEINFO[0]
    numbers = [fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF, fixed.FileVersionLS >> 16]
    if ".".join(map(str, numbers)) != version:
        fail(f"the fixed file version is {numbers}, not {version}")


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: check_windows_exe.py EXE VERSION PATH...")
    exe, version, paths = sys.argv[1], sys.argv[2], sys.argv[3:]
    with open(exe, "rb") as f:
        content = f.read()
    pe = pefile.PE(data=content)
    check_manifest(pe)
    check_version(pe, version)
    if pe.FILE_HEADER.PointerToSymbolTable or pe.FILE_HEADER.NumberOfSymbols:
        fail("the exe carries a symbol table: it is not stripped")
    debug = [s.Name.rstrip(b"\0").decode() for s in pe.sections if s.Name.startswith(b"/") or
             s.Name.startswith(b".debug")]
    if debug:
        fail(f"the exe carries debug sections {debug}: it is not stripped")
    if pe.FILE_HEADER.TimeDateStamp:
        fail(f"the exe carries a link time stamp, {pe.FILE_HEADER.TimeDateStamp}")
    for path in paths:
        path = os.path.realpath(path).rstrip("/")
        for encoded in (path.encode(), path.encode("utf-16-le")):
            at = content.find(encoded)
            if at >= 0:
                start = max(0, at - 40)
                fail(f"the exe holds the build machine's path {path} at {at}: {content[start:at + 120]!r}")
    print(f"check_windows_exe: {os.path.basename(exe)}, {len(content)} bytes: stripped, version "
          f"{version}, manifest (asInvoker, longPathAware, activeCodePage UTF-8), no build path",
          file=sys.stderr)


if __name__ == "__main__":
    main()
