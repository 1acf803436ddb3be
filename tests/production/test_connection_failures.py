"""The production path failing: strings and DNS records the client rejects, a
wrong password, certificates the client must not accept, and a cluster that
does not answer. The collection already stored must survive every one."""

import os
import socket
import subprocess
import time
from pathlib import Path

import pytest

from conftest import BINARY, WINDOWS, log_messages, posix_only, stored, tool_env, write_respondents

from .conftest import (
    HOST,
    PASSWORD_IN_URI,
    SHORT_SELECTION_MS,
    USER,
    ZONE,
    run_production,
    selection_failure,
    srv_uri,
    wait_for_text,
)

MARKER = {"_id": "marker", "note": "stored before the run"}


@pytest.fixture
def seeded(zad):
    zad.faculty.insert_one(dict(MARKER))
    return zad


@pytest.fixture(scope="module")
def mismatch_server(servers, ports, dns):
    """A server that presents the certificate of db2.zad.test, reached as
    db1.zad.test through cluster1.zad.test."""
    return servers("mismatch", ports["mismatch"], host="db2.zad.test").start()


def last_errors(messages, address):
    """Checks that a run of three records failed to find its one server,
    address, for the drop (a notice) and then for the insert (fatal); returns
    the server's last error as each message gives it."""
    assert len(messages) == 2, messages
    pattern = selection_failure(address)
    errors = []
    for message, prefix in zip(messages, ["drop (ignored): ", "insert batch 0-3: "]):
        shown = pattern.fullmatch(message.removeprefix(prefix))
        assert message.startswith(prefix) and shown, message
        errors.append(shown["error"])
    return errors


class TestRejectedStrings:
    """Strings (or the records they point at) the client refuses: fatal at
    once, before the CSV file is opened. No CSV file exists here, so a run
    that got as far as the file would report it missing."""

    @pytest.mark.parametrize(
        "name, named",
        [
            # No SRV records at all.
            ("cluster9", f'"_mongodb._tcp.cluster9.{ZONE}"'),
            # An SRV target outside the name's domain.
            pytest.param("stray", '"db1.elsewhere.test"', marks=posix_only(
                "Wine's DNS client fails on such an SRV answer (0x251E) before the driver sees it")),
            # Two TXT records.
            ("twotxt", f'"twotxt.{ZONE}"'),
            # A TXT option that TXT may not set.
            ("badtxt", '"tls"'),
        ],
    )
    def test_records_the_client_refuses(self, tmp_path, pki, dns, seeded, name, named):
        code, out, messages = run_production([], tmp_path, srv_uri(name, ca=pki.ca))
        assert (code, out) == (1, "")
        assert len(messages) == 1, messages
        assert messages[0].startswith("error parsing uri: "), messages
        # The client's own text; it names what is wrong.
        assert named in messages[0]
        # The lookup was made, and answered, by the zone's DNS server.
        assert wait_for_text(dns, f"query[SRV] _mongodb._tcp.{name}.{ZONE} from 127.0.0.1")
        assert stored(seeded.faculty) == [MARKER]

    @pytest.mark.parametrize(
        "uri",
        [
            # A port on a mongodb+srv host.
            f"mongodb+srv://{USER}:{PASSWORD_IN_URI}@cluster0.{ZONE}:27017/?appName=ZAD",
            # Fewer than three labels in the SRV name.
            f"mongodb+srv://{USER}:{PASSWORD_IN_URI}@{ZONE}/?appName=ZAD",
            # A direct connection cannot go to the hosts of SRV records.
            f"mongodb+srv://{USER}:{PASSWORD_IN_URI}@cluster0.{ZONE}/?directConnection=true",
        ],
        ids=["port", "two labels", "direct connection"],
    )
    def test_malformed_srv_string(self, tmp_path, dns, seeded, uri):
        code, out, messages = run_production([], tmp_path, uri)
        assert (code, out) == (1, "")
        assert len(messages) == 1, messages
        assert messages[0].startswith("error parsing uri: "), messages
        assert stored(seeded.faculty) == [MARKER]


class TestAuthentication:
    @pytest.mark.parametrize(
        "user, password, count, batch",
        [
            (USER, "not-the-password", 3, "0-3"),
            ("nobody", PASSWORD_IN_URI, 1234, "0-500"),
        ],
        ids=["wrong password", "unknown user"],
    )
    def test_refused_login_fails_the_drop_then_the_insert(
        self, tmp_path, pki, seeded, user, password, count, batch
    ):
        write_respondents(tmp_path, "faculty", count)
        uri = srv_uri(ca=pki.ca, serverSelectionTimeoutMS=SHORT_SELECTION_MS).replace(
            f"{USER}:{PASSWORD_IN_URI}@", f"{user}:{password}@"
        )
        code, out, messages = run_production([], tmp_path, uri)
        assert (code, out) == (1, "")
        assert len(messages) == 2, messages
        prefix = "drop (ignored): "
        assert messages[0].startswith(prefix)
        reason = messages[0][len(prefix):]
        assert "Authentication failed" in reason
        assert messages[1] == f"insert batch {batch}: {reason}"
        assert stored(seeded.faculty) == [MARKER]


@posix_only("Wine accepts any certificate")
class TestCertificates:
    """A server whose certificate the client must refuse never counts as
    found: both operations wait out server selection, and the TLS problem is
    the server's last error."""

    @pytest.mark.parametrize(
        "case, reason",
        [
            ("untrusted", "unable to get local issuer certificate"),
            ("other host", "mismatch"),
        ],
    )
    def test_refused_certificate(self, request, tmp_path, pki, ports, seeded, case, reason):
        if case == "untrusted":
            # The test CA is not among the system's roots.
            uri = srv_uri(serverSelectionTimeoutMS=SHORT_SELECTION_MS)
            port = ports["main"]
        else:
            request.getfixturevalue("mismatch_server")
            uri = srv_uri("cluster1", ca=pki.ca, serverSelectionTimeoutMS=SHORT_SELECTION_MS)
            port = ports["mismatch"]
        write_respondents(tmp_path, "faculty", 3)

        code, out, messages = run_production([], tmp_path, uri)
        assert (code, out) == (1, "")
        for error in last_errors(messages, f"{HOST}:{port}"):
            assert "certificate verify failed" in error
            assert reason in error.lower()
        assert stored(seeded.faculty) == [MARKER]


class TestUnreachableCluster:
    def test_each_operation_waits_out_server_selection(self, tmp_path, pki, dns, ports, seeded):
        write_respondents(tmp_path, "faculty", 3)
        uri = srv_uri("down", ca=pki.ca, serverSelectionTimeoutMS=1500)
        started = time.monotonic()
        code, out, messages = run_production([], tmp_path, uri)
        elapsed = time.monotonic() - started

        assert (code, out) == (1, "")
        drop_error, insert_error = last_errors(messages, f"{HOST}:{ports['down']}")
        assert drop_error == insert_error
        assert f"{HOST}:{ports['down']}" in drop_error
        # Two waits of 1.5 s each, far less than the 30 s default.
        assert 2.9 <= elapsed < 20, elapsed
        assert stored(seeded.faculty) == [MARKER]


WITH_DEADLINE = os.path.abspath(
    os.environ.get("CMD_UPLOAD_WITH_DEADLINE")
    or str(Path(BINARY).parent / "cmd_upload_with_deadline")
)


class TestSilentResolver:
    """A name server that takes every query and never answers (a VPN or
    split DNS gone wrong, a laptop changing networks), with host names in
    the string: the run ends at its deadline, at once and without spinning,
    whatever the lookups still waiting are doing."""

    def test_the_deadline_ends_the_process_at_once(self, tmp_path, pki, ports):
        resolver = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        resolver.bind(("127.0.0.2", 53))  # takes queries, reads none
        resolv_conf = tmp_path / "resolv.conf"
        resolv_conf.write_text("nameserver 127.0.0.2\n")
        write_respondents(tmp_path, "faculty", 3)
        uri = (
            f"mongodb://{USER}:{PASSWORD_IN_URI}@{HOST}:{ports['main']}/"
            f"?tls=true&authSource=admin" + ("" if WINDOWS else f"&tlsCAFile={pki.ca}")
        )
        deadline_s = 3
        # The tool alone sees the silent resolver, in a mount namespace of
        # its own; sh execs it, so its usage is the tool's.
        argv = [
            "unshare", "--mount", "--", "sh", "-c",
            'mount --bind "$0" /etc/resolv.conf && exec "$@"',
            str(resolv_conf), WITH_DEADLINE, str(deadline_s * 1000),
        ]
        started = time.monotonic()
        tool = subprocess.Popen(
            argv, cwd=tmp_path, env=tool_env(uri), stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        )
        stderr_lines = []
        fatal_at = None
        for line in tool.stderr:
            stderr_lines.append(line.decode())
            if "insert batch 0-3" in stderr_lines[-1]:
                fatal_at = time.monotonic() - started
        _, status, usage = os.wait4(tool.pid, 0)
        gone_at = time.monotonic() - started
        tool.returncode = os.waitstatus_to_exitcode(status)
        resolver.setblocking(False)
        asked = resolver.recv(512)  # the lookup did go to the silent resolver
        resolver.close()
        assert asked

        messages = log_messages("".join(stderr_lines))
        assert tool.returncode == 1, messages
        assert messages[-1] == "insert batch 0-3: context deadline exceeded", messages
        assert deadline_s - 0.1 <= fatal_at < deadline_s + 1.5, fatal_at
        assert gone_at - fatal_at < 1.0, (fatal_at, gone_at)
        cpu = usage.ru_utime + usage.ru_stime
        assert cpu < 1.0, cpu
        print(f"fatal at {fatal_at:.2f} s, gone at {gone_at:.2f} s, {cpu:.2f} s of CPU")
