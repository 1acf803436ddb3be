#!/usr/bin/python3
"""Builds the release's container image, an OCI image layout in one tar
(scripts/release.sh runs it):

    oci_image.py OUT.tar --version VERSION --revision COMMIT --licenses EXPR
                 --source URL --binary amd64=PATH --binary arm64=PATH

Each platform's image is one layer on nothing (no base image):
  /usr/bin/cmd_upload              the static binary at PATH, the entry point
  /etc/ssl/certs/ca-certificates.crt
                                   the CA bundle of Debian's ca-certificates:
                                   its certificates, in name order (never the
                                   building machine's own bundle, which may
                                   hold local CAs)
  /usr/share/zoneinfo/             Debian's tzdata (without right/, the
                                   zones that count leap seconds), so that
                                   TZ=Area/City gives local times
  /etc/passwd, /etc/group          root, and the user cmd_upload (65532)
  /data                            the working folder, the user's own
  /tmp                             for anyone (mode 1777)
The image runs as 65532:65532 in /data, and its labels name the version,
the commit, the source, the licenses and the time (SOURCE_DATE_EPOCH,
required). umoci assembles each image from the layer written here, then an
image index of linux/amd64 and linux/arm64, named cmd_upload:VERSION,
becomes the layout's one entry (`podman load` names the image so, skopeo
reads it as oci-archive:OUT.tar:cmd_upload:VERSION), and the layout is
packed in name order.

Every layer entry, and every file of the packed layout, is dated
SOURCE_DATE_EPOCH, owned by a fixed numeric owner, in bytewise name order,
so that the same binaries and Debian packages give the same image digest.
"""

import argparse
import hashlib
import io
import json
import os
import subprocess
import sys
import tarfile
import tempfile
import time

USER = 65532
PLATFORMS = ("amd64", "arm64")
CA_DIR = "/usr/share/ca-certificates/"
ZONEINFO = "/usr/share/zoneinfo"


def fail(reason):
    sys.exit(f"oci_image: {reason}")


def package_files(package):
    listed = subprocess.run(["dpkg-query", "-L", package], check=True, capture_output=True, text=True).stdout
    return [line for line in listed.split("\n") if line]


def ca_bundle():
    """The certificates that Debian's ca-certificates ships, one after
    another in bytewise name order, as update-ca-certificates joins them."""
    certificates = sorted((p for p in package_files("ca-certificates")
                           if p.startswith(CA_DIR) and p.endswith(".crt")), key=os.fsencode)
    if not certificates:
        fail("ca-certificates holds no certificates")
    bundle = b""
    for path in certificates:
        with open(path, "rb") as certificate:
            data = certificate.read()
        bundle += data if data.endswith(b"\n") else data + b"\n"
    return bundle


def zoneinfo():
    """tzdata's files and links below /usr/share/zoneinfo, but right/."""
    found = []
    for path in package_files("tzdata"):
        below = os.path.relpath(path, ZONEINFO)
        if path == ZONEINFO or below.startswith("..") or below == "right" or below.startswith("right/"):
            continue
        found.append(path)
    if not any(p.endswith("/Europe/Berlin") for p in found):
        fail("tzdata holds no /usr/share/zoneinfo/Europe/Berlin")
    return found


def layer(binary, epoch, bundle, zones):
    """The image's one layer as an uncompressed tar."""
    entries = {}  # name -> (TarInfo, bytes or None)

    def add(name, kind, mode, data=None, link=None, owner=0):
        info = tarfile.TarInfo(name)
        info.type = kind
        info.mode = mode
        info.mtime = epoch
        info.uid = info.gid = owner
        info.uname = info.gname = ""
        if link is not None:
            info.linkname = link
        if data is not None:
            info.size = len(data)
        entries[name] = (info, data)

    def folders_of(name):
        parts = name.split("/")[:-1]
        for count in range(1, len(parts) + 1):
            folder = "/".join(parts[:count])
            if folder not in entries:
                add(folder, tarfile.DIRTYPE, 0o755)

    def add_file(name, data, mode=0o644):
        folders_of(name)
        add(name, tarfile.REGTYPE, mode, data)

    with open(binary, "rb") as program:
        add_file("usr/bin/cmd_upload", program.read(), 0o755)
    add_file("etc/ssl/certs/ca-certificates.crt", bundle)
    add_file("etc/passwd", f"root:x:0:0:root:/root:/sbin/nologin\n"
                           f"cmd_upload:x:{USER}:{USER}:cmd_upload:/data:/sbin/nologin\n".encode())
    add_file("etc/group", f"root:x:0:\ncmd_upload:x:{USER}:\n".encode())
    add("data", tarfile.DIRTYPE, 0o755, owner=USER)
    add("tmp", tarfile.DIRTYPE, 0o1777)
    for path in zones:
        name = path.lstrip("/")
        folders_of(name)
        if os.path.islink(path):
            add(name, tarfile.SYMTYPE, 0o777, link=os.readlink(path))
        elif os.path.isdir(path):
            if name not in entries:
                add(name, tarfile.DIRTYPE, 0o755)
        else:
            with open(path, "rb") as zone:
                add(name, tarfile.REGTYPE, 0o644, zone.read())
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.PAX_FORMAT) as tar:
        for name in sorted(entries, key=os.fsencode):
            info, data = entries[name]
            tar.addfile(info, io.BytesIO(data) if data is not None else None)
    return raw.getvalue()


def umoci(*arguments):
    result = subprocess.run(["umoci", *arguments], capture_output=True, text=True)
    if result.returncode:
        sys.stderr.write(result.stdout + result.stderr)
        fail(f"umoci {arguments[0]} failed")
    return result.stdout


def blob(layout, data):
    """Writes DATA as a blob of LAYOUT; returns its digest and size."""
    digest = hashlib.sha256(data).hexdigest()
    with open(os.path.join(layout, "blobs", "sha256", digest), "wb") as out:
        out.write(data)
    return f"sha256:{digest}", len(data)


def pack_layout(layout, out, epoch):
    """The layout's files at the tar's top (as an oci-archive is read), in
    bytewise name order, dated EPOCH, owned by root."""
    names = []
    for root, folders, files in os.walk(layout):
        for name in folders + files:
            names.append(os.path.relpath(os.path.join(root, name), layout))
    with tarfile.open(out, "w", format=tarfile.PAX_FORMAT) as tar:
        for name in sorted(names, key=os.fsencode):
            path = os.path.join(layout, name)
            folder = os.path.isdir(path)
            info = tarfile.TarInfo(name + "/" if folder else name)
            info.mtime = epoch
            info.uid = info.gid = 0
            info.uname = info.gname = ""
            if folder:
                info.type = tarfile.DIRTYPE
                info.mode = 0o755
                tar.addfile(info)
            else:
                info.mode = 0o644
                info.size = os.path.getsize(path)
                with open(path, "rb") as data:
                    tar.addfile(info, data)


def main():
    parser = argparse.ArgumentParser(description="Builds the release's OCI image layout.")
    parser.add_argument("out")
    parser.add_argument("--version", required=True)
    parser.add_argument("--revision", required=True)
    parser.add_argument("--licenses", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--binary", action="append", default=[], help="PLATFORM=PATH")
    args = parser.parse_args()
    epoch = os.environ.get("SOURCE_DATE_EPOCH", "")
    if not epoch.isdigit():
        fail("SOURCE_DATE_EPOCH must hold the release's time in seconds since 1970")
    epoch = int(epoch)
    binaries = dict(b.split("=", 1) for b in args.binary)
    if sorted(binaries) != sorted(PLATFORMS):
        fail(f"--binary names {sorted(binaries)}, not {' and '.join(PLATFORMS)}")
    created = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch))
    labels = {
        "org.opencontainers.image.title": "cmd_upload",
        "org.opencontainers.image.version": args.version,
        "org.opencontainers.image.revision": args.revision,
        "org.opencontainers.image.source": args.source,
        "org.opencontainers.image.licenses": args.licenses,
        "org.opencontainers.image.created": created,
    }
    bundle = ca_bundle()
    zones = zoneinfo()

    with tempfile.TemporaryDirectory() as scratch:
        layout = os.path.join(scratch, "layout")
        umoci("init", "--layout", layout)
        manifests = []
        for platform in PLATFORMS:
            image = f"{layout}:{platform}"
            layer_path = os.path.join(scratch, f"{platform}.tar")
            with open(layer_path, "wb") as layer_file:
                layer_file.write(layer(binaries[platform], epoch, bundle, zones))
            umoci("new", "--image", image)
            umoci("raw", "add-layer", "--image", image, "--history.created", created,
                  "--history.created_by", f"cmd_upload {args.version} for linux/{platform}", layer_path)
            config = ["config", "--image", image, "--no-history", "--created", created, "--os", "linux",
                      "--architecture", platform, "--config.user", f"{USER}:{USER}", "--config.workingdir", "/data",
                      "--config.entrypoint", "/usr/bin/cmd_upload", "--config.env", "PATH=/usr/bin"]
            for name, value in labels.items():
                config += ["--config.label", f"{name}={value}"]
            umoci(*config)
        umoci("gc", "--layout", layout)
        with open(os.path.join(layout, "index.json")) as index_file:
            tagged = {m["annotations"]["org.opencontainers.image.ref.name"]: m
                      for m in json.load(index_file)["manifests"]}
        for platform in PLATFORMS:
            manifest = {key: tagged[platform][key] for key in ("mediaType", "digest", "size")}
            manifest["platform"] = {"architecture": platform, "os": "linux"}
            manifests.append(manifest)
        # umoci tags single images: the index of both platforms, under the
        # image's name, is written here, and becomes the layout's one entry.
        image_index = {"schemaVersion": 2, "mediaType": "application/vnd.oci.image.index.v1+json",
                       "manifests": manifests, "annotations": labels}
        digest, size = blob(layout, json.dumps(image_index, indent=2, sort_keys=True).encode() + b"\n")
        top = {"schemaVersion": 2, "mediaType": "application/vnd.oci.image.index.v1+json",
               "manifests": [{"mediaType": "application/vnd.oci.image.index.v1+json", "digest": digest,
                              "size": size,
                              "annotations": {"org.opencontainers.image.ref.name": f"cmd_upload:{args.version}"}}]}
        with open(os.path.join(layout, "index.json"), "w") as index_file:
            json.dump(top, index_file, indent=2, sort_keys=True)
            index_file.write("\n")
        pack_layout(layout, args.out, epoch)
        print(f"{args.out}: linux/amd64 and linux/arm64, index {digest}")


if __name__ == "__main__":
    main()
