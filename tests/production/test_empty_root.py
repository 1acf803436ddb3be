"""The portable Linux build (scripts/build_portable.sh) on a machine that has
nothing of this one: it runs in an empty root (chroot) holding only the
program, /etc/resolv.conf, /etc/hosts, the CSV file and, as each case says,
a CA bundle, with nothing in its environment but MONGODB_URI and what the
case sets. It must find the bundle where RHEL and Fedora keep it, let the
user's own choice win, and with no bundle at all fail on the certificate
and store nothing.

Only a static program (one without a program interpreter) runs there; for
any other these tests are skipped."""

import shutil
import struct
import subprocess

import pytest

from conftest import BINARY, RUN_TIMEOUT_SECONDS, log_messages, progress_lines, stored
from conftest import write_respondents

from .conftest import SHORT_SELECTION_MS, assert_no_secret, srv_uri



def is_static(path):
    """Whether path is a 64-bit little-endian ELF program without a program
    interpreter (PT_INTERP)."""
    with open(path, "rb") as f:
        header = f.read(64)
        if header[:6] != b"\x7fELF\x02\x01":
            return False
        phoff, = struct.unpack_from("<Q", header, 32)
        phentsize, phnum = struct.unpack_from("<HH", header, 54)
        f.seek(phoff)
        table = f.read(phentsize * phnum)
    return all(struct.unpack_from("<I", table, i * phentsize)[0] != 3 for i in range(phnum))


pytestmark = pytest.mark.skipif(
    not is_static(BINARY), reason="for a static program alone (scripts/build_portable.sh)"
)

RHEL_BUNDLE = "etc/pki/tls/certs/ca-bundle.crt"


def empty_root(directory, ca, bundles):
    """A root with the program, the resolver's files and the test CA copied
    to each path of bundles (relative to the root)."""
    root = directory / "root"
    (root / "etc").mkdir(parents=True)
    shutil.copy(BINARY, root / "cmd_upload")
    (root / "etc" / "resolv.conf").write_text("nameserver 127.0.0.1\n")
    (root / "etc" / "hosts").write_text("127.0.0.1 localhost\n")
    for bundle in bundles:
        (root / bundle).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(ca, root / bundle)
    return root


def run_in_root(root, uri, environment):
    done = subprocess.run(
        ["/usr/sbin/chroot", str(root), "/cmd_upload"],
        env={"MONGODB_URI": uri, **environment},
        stdin=subprocess.DEVNULL,
        capture_output=True,
        text=True,
        timeout=RUN_TIMEOUT_SECONDS,
    )
    assert_no_secret(done.stdout, done.stderr)
    return done.returncode, done.stdout, log_messages(done.stderr)


@pytest.mark.parametrize(
    "case, bundles, ca_in_uri, environment, loads",
    [
        ("the CA at RHEL's place alone", [RHEL_BUNDLE], None, {}, True),
        ("no CA anywhere", [], None, {}, False),
        ("SSL_CERT_FILE names another file", [RHEL_BUNDLE], None, {"SSL_CERT_FILE": "/nothing.pem"}, False),
        ("SSL_CERT_DIR names an empty folder", [RHEL_BUNDLE], None, {"SSL_CERT_DIR": "/etc"}, False),
        ("tlsCAFile in the string", ["private/ca.pem"], "/private/ca.pem", {}, True),
    ],
)
def test_system_ca_bundle(tmp_path, pki, dns, cluster, zad, case, bundles, ca_in_uri, environment, loads):
    root = empty_root(tmp_path, pki.ca, bundles)
    rows = write_respondents(root, "faculty", 700)
    uri = srv_uri(ca=ca_in_uri, serverSelectionTimeoutMS=SHORT_SELECTION_MS)
    code, out, messages = run_in_root(root, uri, environment)
    if loads:
        assert (code, messages) == (0, []), case
        assert out.splitlines() == progress_lines("faculty", len(rows)) + ["done"]
        assert len(stored(zad.faculty)) == len(rows)
    else:
        assert (code, out) == (1, ""), case
        assert messages and all("certificate verify failed" in m for m in messages), messages
        assert stored(zad.faculty) == []


def test_the_hosts_openssl_configuration_is_not_read(tmp_path, pki, dns, cluster, zad):
    """A host's openssl.cnf is written for its own OpenSSL; the program's
    reads none, neither at OpenSSL's place nor where OPENSSL_CONF points.
    This one would allow no TLS version the server speaks."""
    root = empty_root(tmp_path, pki.ca, [RHEL_BUNDLE])
    (root / "etc" / "ssl").mkdir()
    (root / "etc" / "ssl" / "openssl.cnf").write_text(
        "openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\nsystem_default = tls\n"
        "[tls]\nMaxProtocol = TLSv1\n"
    )
    rows = write_respondents(root, "faculty", 3)
    uri = srv_uri(serverSelectionTimeoutMS=SHORT_SELECTION_MS)
    for environment in ({}, {"OPENSSL_CONF": "/etc/ssl/openssl.cnf"}):
        assert run_in_root(root, uri, environment)[::2] == (0, []), environment
        assert len(stored(zad.faculty)) == len(rows)
