"""A connection string that names a CA file or a revocation list. On Windows
the MongoDB C driver would add the file to the computer's trusted root
certificates, for every user and program and for good: there the tool
refuses the string before it contacts anything, and the computer's store
stays as it was. Elsewhere the string goes to the driver, which trusts the
file for its own connections only."""

import hashlib
import socket
import ssl
import subprocess

import pytest

from conftest import WINDOWS, WINE, log_messages, run_tool, write_respondents

ROOT_STORE = r"HKLM\Software\Microsoft\SystemCertificates\Root\Certificates"
REFUSAL = (
    "{option} in MONGODB_URI is refused on Windows: the driver would add that file to the "
    "trusted root certificates of the whole computer, for good; leave it out, and trust a "
    "private CA for your user alone instead: certutil -user -addstore Root ca.pem (in "
    "PowerShell: Import-Certificate -FilePath ca.pem -CertStoreLocation "
    "Cert:\\CurrentUser\\Root)"
)


@pytest.fixture(scope="module")
def ca(tmp_path_factory):
    """A throwaway CA certificate: its file and its SHA-1 thumbprint, the
    name Windows files it under in a certificate store."""
    folder = tmp_path_factory.mktemp("ca")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
         "-subj", "/CN=cmd_upload test CA", "-addext", "basicConstraints=critical,CA:TRUE"],
        cwd=folder, check=True, capture_output=True, timeout=60,
    )
    pem = (folder / "ca.pem").read_text()
    return folder / "ca.pem", hashlib.sha1(ssl.PEM_cert_to_DER_cert(pem)).hexdigest().upper()


def in_computers_root_store(thumbprint):
    """Whether the Wine prefix's LOCAL_MACHINE\\Root store holds the certificate."""
    done = subprocess.run([str(WINE), "reg", "query", rf"{ROOT_STORE}\{thumbprint}"],
                          capture_output=True, timeout=60)
    return done.returncode == 0


@pytest.mark.parametrize("option", [
    "tlsCAFile", "TLSCAFILE", "sslCertificateAuthorityFile", "tlsCertificateAuthorityFile",
    "tlsCRLFile",
])
def test_a_ca_file_never_changes_what_the_computer_trusts(tmp_path, ca, option):
    ca_file, thumbprint = ca
    write_respondents(tmp_path, "faculty", 3)
    with socket.socket() as listener:
        # Stands for the server: a connection the tool opens waits in its
        # queue, and nothing ever answers it.
        listener.bind(("127.0.0.1", 0))
        listener.listen(16)
        port = listener.getsockname()[1]
        uri = (f"mongodb://127.0.0.1:{port}/?tls=true&{option}={ca_file}"
               "&serverSelectionTimeoutMS=500&connectTimeoutMS=500")
        if WINDOWS:
            assert not in_computers_root_store(thumbprint)
        code, out, err = run_tool([], tmp_path, uri=uri)
        listener.setblocking(False)
        try:
            listener.accept()[0].close()
            contacted = True
        except BlockingIOError:
            contacted = False

    assert (code, out) == (1, "")
    if WINDOWS:
        assert log_messages(err) == [REFUSAL.format(option=option)]
        assert not contacted
        assert not in_computers_root_store(thumbprint)
    else:
        assert not any("refused on Windows" in m for m in log_messages(err)), err
        assert contacted or option == "tlsCRLFile"
