"""The pins, scripts/pins.env: plain NAME=value lines that bash sources and
Python reads alike, and the one place in scripts/ where a version is
written, so that a version that a script gains in a value, a comment or a
message fails here. None of these reach a server."""

import re
import subprocess
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parent.parent
SCRIPTS = REPO / "scripts"
PINS_FILE = SCRIPTS / "pins.env"

LINE = re.compile(r"[A-Z][A-Z0-9_]*=[^\s'\"$`\\]+")


def read_pins(text):
    """The NAME=value lines of a pins file, as a dict, in their order."""
    pins = {}
    for number, line in enumerate(text.splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        assert LINE.fullmatch(line), f"pins.env line {number} is no plain NAME=value: {line!r}"
        name, value = line.split("=", 1)
        assert name not in pins, f"pins.env sets {name} twice"
        pins[name] = value
    return pins


PINS = read_pins(PINS_FILE.read_text())

# The products pinned, as the scripts name them in their words.
PINNED_NAMES = r"(?:driver|mongo-c-driver|OpenSSL|openssl|zig|ziglang|FerretDB|ferretdb|spdx-tools)"


def version_texts(pins):
    """The versions of the pins, as they would be written elsewhere: each
    version and checksum, and each requirement of a list of them."""
    texts = set()
    for name, value in pins.items():
        if name.endswith(("_VERSION", "_SHA256", "_ARCHIVE")):
            texts.add(value)
        elif name.endswith("_DEPENDENCIES"):
            texts.update(value.split(","))
    return texts


def pins_written_in(text, pins):
    """What in text is a version that belongs in the pins file: a version
    of three numbers or more (not an IPv4 address), a pip pin (==1.2), a
    pinned product followed by its version, or any pin's value (the
    tools folder's default included)."""
    found = re.findall(r"(?<![\d.])v?\d+\.\d+\.\d+(?!\.?\d)", text)
    found += re.findall(r"[\w.-]==\d[\w.]*", text)
    found += re.findall(PINNED_NAMES + r"[ -]v?\d+(?:\.\d+)+", text)
    found += [value for value in version_texts(pins) | {pins["TOOLS_FOLDER_IN_HOME"]} if value in text]
    return found


@pytest.mark.parametrize("text, caught", [
    ("version=v1.24.2", True),
    ("# the MongoDB C driver 2.5.0's release archive", True),
    ("echo 'put mongo-c-driver-2.5.0.tar.gz in ../shared/deps/'", True),
    ("# OpenSSL 3.5, static, from its release tarball", True),
    ("pip install spdx-tools==0.8.3 beartype==0.23.1", True),
    ("zig_home=$tools/zig-0.17", True),
    ("tools=${CMD_UPLOAD_TOOLS:-$HOME/.cache/cmd_upload}", True),
    ('echo "$DRIVER_ARCHIVE"; zig_version=$ZIG_VERSION', False),
    ("nameserver 127.0.0.1 on --listen-addr=127.0.0.1:0", False),
    ("an SPDX 2.3 document; the Apache License 2.0", False),
    ("libmongoc-1.0 and clang-16", False),
])
def test_a_version_written_outside_the_pins_is_caught(text, caught):
    assert bool(pins_written_in(text, PINS)) == caught, pins_written_in(text, PINS)


def test_no_version_is_written_in_scripts_outside_the_pins():
    files = [path for path in SCRIPTS.rglob("*") if path.is_file() and path != PINS_FILE]
    assert files, "scripts/ holds no script"
    written = {}
    for path in files:
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            found = pins_written_in(line, PINS)
            if found:
                written[f"{path.relative_to(REPO)}:{number}"] = found
    assert not written, f"versions written outside scripts/pins.env (take them from the pins): {written}"


def test_bash_reads_the_pins_as_python_does():
    names = list(PINS)
    done = subprocess.run(
        ["bash", "-c", '. "$0" && for name in "${@}"; do printf "%s=%s\\n" "$name" "${!name}"; done',
         str(PINS_FILE), *names],
        capture_output=True, text=True, check=True, timeout=60)
    assert done.stdout.splitlines() == [f"{name}={value}" for name, value in PINS.items()]


def test_the_pins_hold_what_the_scripts_take_from_them():
    for name in ("DRIVER_VERSION", "DRIVER_ARCHIVE", "OPENSSL_VERSION", "OPENSSL_ARCHIVE", "OPENSSL_SHA256",
                 "ZIG_VERSION", "FERRETDB_VERSION", "SPDX_TOOLS_VERSION", "SPDX_TOOLS_DEPENDENCIES",
                 "TOOLS_FOLDER_IN_HOME"):
        assert PINS.get(name), f"pins.env sets no {name}"
    assert PINS["DRIVER_VERSION"] in PINS["DRIVER_ARCHIVE"]
    assert PINS["OPENSSL_VERSION"] in PINS["OPENSSL_ARCHIVE"]
    assert re.fullmatch(r"[0-9a-f]{64}", PINS["OPENSSL_SHA256"])
    assert all(re.fullmatch(r"[\w.-]+==[\w.]+", r) for r in PINS["SPDX_TOOLS_DEPENDENCIES"].split(","))
