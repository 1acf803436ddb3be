#!/usr/bin/python3
"""Packs one folder into a release archive that holds the same bytes whoever
packs the same files, wherever and whenever:

    pack_release.py DIR FOLDER OUT    (OUT ends in .tar.gz or .zip)

packs DIR/FOLDER, its members named FOLDER/..., in name order (bytewise),
each dated SOURCE_DATE_EPOCH (seconds since 1970, required), owned by root
(0:0), with mode 0755 for folders and files that anyone may execute and
0644 for the rest; nothing of the packing machine (user names, access
times, extended attributes, the gzip header's name and time) goes in.
Symbolic links and other special files are refused: a release holds plain
files and folders.
"""

import gzip
import io
import os
import stat
import sys
import tarfile
import time
import zipfile


def members(top, folder):
    """Yields (archive name, path, is_folder) for FOLDER and all below it, in
    bytewise name order, folders first as their own names sort."""
    found = []
    for root, folders, files in os.walk(os.path.join(top, folder)):
        for name in folders + files:
            found.append(os.path.join(root, name))
    found.append(os.path.join(top, folder))
    for path in sorted(found, key=lambda p: os.fsencode(os.path.relpath(p, top))):
        mode = os.lstat(path).st_mode
        if not (stat.S_ISDIR(mode) or stat.S_ISREG(mode)):
            sys.exit(f"pack_release: {path} is neither a plain file nor a folder")
        name = os.path.relpath(path, top).replace(os.sep, "/")
        yield name, path, stat.S_ISDIR(mode)


def release_mode(path, is_folder):
    if is_folder or os.stat(path).st_mode & 0o111:
        return 0o755
    return 0o644


def pack_tar_gz(top, folder, out, epoch):
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.GNU_FORMAT) as tar:
        for name, path, is_folder in members(top, folder):
            info = tarfile.TarInfo(name + "/" if is_folder else name)
            info.mtime = epoch
            info.mode = release_mode(path, is_folder)
            info.uid = info.gid = 0
            info.uname = info.gname = "root"
            if is_folder:
                info.type = tarfile.DIRTYPE
                tar.addfile(info)
            else:
                info.size = os.path.getsize(path)
                with open(path, "rb") as data:
                    tar.addfile(info, data)
    with open(out, "wb") as target:
        with gzip.GzipFile(filename="", mode="wb", fileobj=target, compresslevel=9, mtime=0) as packed:
            packed.write(raw.getvalue())


def pack_zip(top, folder, out, epoch):
    # Zip keeps local time in two-second steps, from 1980 on.
    date = time.gmtime(max(epoch, 315532800))[:6]
    with zipfile.ZipFile(out, "w", compression=zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        for name, path, is_folder in members(top, folder):
            info = zipfile.ZipInfo(name + "/" if is_folder else name, date_time=date)
            info.create_system = 3  # Unix, so the mode below is read
            info.external_attr = ((stat.S_IFDIR if is_folder else stat.S_IFREG) | release_mode(path, is_folder)) << 16
            if is_folder:
                info.external_attr |= 0x10  # the DOS folder bit
                archive.writestr(info, b"")
            else:
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as data:
                    archive.writestr(info, data.read(), compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: pack_release.py DIR FOLDER OUT.tar.gz|OUT.zip")
    top, folder, out = sys.argv[1:]
    epoch = os.environ.get("SOURCE_DATE_EPOCH", "")
    if not epoch.isdigit():
        sys.exit("pack_release: SOURCE_DATE_EPOCH must hold the release's time in seconds since 1970")
    if out.endswith(".tar.gz"):
        pack_tar_gz(top, folder, out, int(epoch))
    elif out.endswith(".zip"):
        pack_zip(top, folder, out, int(epoch))
    else:
        sys.exit(f"pack_release: {out} ends neither in .tar.gz nor in .zip")


if __name__ == "__main__":
    main()
