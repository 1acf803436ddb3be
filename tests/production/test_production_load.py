"""Complete loads through the production path: SRV and TXT lookup, TLS against
the test CA, SCRAM authentication, then the records read back through the same
DNS, TLS and authentication."""

import json
import re
import ssl

import pytest
from compressing_proxy import CODECS, CompressingProxy
from conftest import progress_lines, stored, utc_now, write_respondents

from .conftest import APP_NAME, HOST, ZONE, assert_work_records, run_production, srv_uri, wait_for_text

# One request as the server logs it at debug level: a header line, then the
# message as indented text up to a closing brace at the start of a line.
REQUEST = re.compile(r"Request message:\n(\{\n.*?\n\})\n", re.DOTALL)


def handshakes(log_text):
    """The hello (or legacy isMaster) requests in a stretch of the server log."""
    return [
        block
        for block in REQUEST.findall(log_text)
        if re.search(r'^\s*"(hello|isMaster|ismaster)": 1,$', block, re.MULTILINE)
    ]


def assert_status_index(collection):
    indexes = collection.index_information()
    assert "status_1" in indexes, indexes
    assert list(indexes["status_1"]["key"]) == [("status", 1)]


class TestLoad:
    def test_faculty_file_loads_completely(self, tmp_path, cluster, zad, pki, dns):
        rows = write_respondents(tmp_path, "faculty", 1234)
        log_start = cluster.log_path.stat().st_size
        before = utc_now()
        code, out, messages = run_production([], tmp_path, srv_uri(ca=pki.ca))
        after = utc_now()

        assert (code, messages) == (0, [])
        assert out == "".join(line + "\n" for line in progress_lines("faculty", 1234) + ["done"])
        assert_work_records("faculty", stored(zad.faculty), rows, before, after)
        assert_status_index(zad.faculty)
        assert "student" not in zad.list_collection_names()

        # The hosts and options came from the zone's records.
        assert wait_for_text(dns, f"query[SRV] _mongodb._tcp.cluster0.{ZONE} from 127.0.0.1")
        assert wait_for_text(dns, f"query[TXT] cluster0.{ZONE} from 127.0.0.1")

        # Every connection the tool opened introduced itself with the
        # string's application name.
        with open(cluster.log_path, encoding="utf-8", errors="replace") as log:
            log.seek(log_start)
            hellos = handshakes(log.read())
        assert hellos, "the server logged no handshake of the tool"
        for hello in hellos:
            assert f'"application": {{"name": "{APP_NAME}"}}' in hello, hello

    def test_a_load_asking_for_compression_goes_as_the_server_allows(self, tmp_path, cluster, zad, pki):
        """The server has no wire compression: every handshake offers the
        string's compressors, in its order, the server takes none, and the
        load goes uncompressed, with nothing on standard error."""
        rows = write_respondents(tmp_path, "faculty", 600)
        log_start = cluster.log_path.stat().st_size
        before = utc_now()
        uri = srv_uri(ca=pki.ca, compressors="zstd,zlib,snappy", zlibCompressionLevel="6")
        code, out, messages = run_production([], tmp_path, uri)
        after = utc_now()

        assert (code, messages) == (0, [])
        assert_work_records("faculty", stored(zad.faculty), rows, before, after)
        with open(cluster.log_path, encoding="utf-8", errors="replace") as log:
            log.seek(log_start)
            hellos = handshakes(log.read())
        assert hellos, "the server logged no handshake of the tool"
        offered = re.compile(r'"compression": \[\s*"zstd",\s*"zlib",\s*"snappy"\s*\]')
        for hello in hellos:
            assert offered.search(hello), hello

    def test_a_load_through_a_compressing_peer_goes_compressed(self, tmp_path, cluster, zad, pki, ports):
        """The same path with a peer in front of the server that offers
        compression (ending the tool's TLS and opening its own): the inserts
        go compressed by the string's first compressor, the handshakes and
        the authentication never."""
        if not {"zstd", "zlib", "snappy"} <= set(CODECS):
            pytest.skip("the peer needs python3-zstandard and python3-snappy")
        cert, key = pki.certs[HOST]
        toward_tool = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        toward_tool.load_cert_chain(cert, key)
        toward_server = ssl.create_default_context(cafile=str(pki.ca))
        peer = CompressingProxy(
            ("127.0.0.1", ports["main"]), port=ports["compressing"], tls=(toward_tool, toward_server, HOST)
        )
        rows = write_respondents(tmp_path, "faculty", 1234)
        try:
            before = utc_now()
            uri = srv_uri("packed", ca=pki.ca, compressors="zstd,zlib,snappy")
            code, out, messages = run_production([], tmp_path, uri)
            after = utc_now()
        finally:
            peer.stop()

        assert (code, messages) == (0, [])
        assert_work_records("faculty", stored(zad.faculty), rows, before, after)
        assert peer.inserts("zstd") == 3 and peer.inserts(None) == 0, peer.commands
        assert set(peer.compressed) == {"zstd"}
        assert peer.violations == []
        assert any(name == "saslStart" or name == "saslContinue" for _, name in peer.commands), peer.commands

    def test_student_file_and_answer_pool_load_completely(self, tmp_path, zad, pki):
        rows = write_respondents(tmp_path, "student", 1001)
        pool = {
            "q19": ["Strongly agree", "Agree", "Neutral", "Disagree"],
            "q24": None,
            "q29": ["Café-style town halls", 'A "welcome" week'],
        }
        (tmp_path / "student_answer_pool.json").write_text(json.dumps(pool), encoding="utf-8")
        zad.student_answer_pool.insert_one({"_id": "q99", "qno": "q99", "options": ["old"]})

        before = utc_now()
        code, out, messages = run_production(["-type", "student"], tmp_path, srv_uri(ca=pki.ca))
        after = utc_now()

        assert (code, messages) == (0, [])
        assert out.splitlines() == progress_lines("student", 1001) + [
            "inserted 3 answer-pool questions",
            "done",
        ]
        assert_work_records("student", stored(zad.student), rows, before, after)
        assert_status_index(zad.student)
        assert stored(zad.student_answer_pool) == [
            {"_id": key, "qno": key, "options": options} for key, options in sorted(pool.items())
        ]
        assert "faculty" not in zad.list_collection_names()
