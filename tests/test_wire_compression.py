"""Wire compression as the connection string asks for it, through a peer
that offers it in front of the local server (compressing_proxy.py): each
compressor alone and all three, with the peer's counts of compressed
inserts and of commands that must never be compressed; the stored
documents those of an uncompressed run; and the notice for a compressor
the build does not have."""

import pytest

from compressing_proxy import CODECS, CompressingProxy
from conftest import log_messages, run_tool, stored, write_respondents

ROWS = 1200  # three insert batches
BUILD_HAS = ["zstd", "zlib", "snappy"]  # every build the project makes


def notice(missing, rest):
    return (
        f"the connection string's compressors include {missing}, which this build does not have "
        f"(it has zstd, zlib and snappy); the run goes on {rest}"
    )


@pytest.fixture
def peer(mongo_uri):
    port = int(mongo_uri.split("://", 1)[1].split("/")[0].split(":")[1])
    missing = [name for name in BUILD_HAS if name not in CODECS]
    if missing:
        pytest.skip(f"the peer needs python3-zstandard and python3-snappy (it lacks {missing})")
    proxy = CompressingProxy(("127.0.0.1", port))
    yield proxy
    proxy.stop()


def load(tmp_path, peer, options):
    uri = f"mongodb://127.0.0.1:{peer.port}/?appName=ZAD&serverSelectionTimeoutMS=20000{options}"
    return run_tool(["-type", "faculty", "-drop"], tmp_path, uri=uri)


def without_times(docs):
    return [{k: v for k, v in doc.items() if k != "updatedAt"} for doc in docs]


@pytest.fixture
def uncompressed(tmp_path, peer, zad):
    """The documents an uncompressed run through the peer stores, and the
    peer's state after it."""
    write_respondents(tmp_path, "faculty", ROWS)
    code, out, err = load(tmp_path, peer, "")
    assert (code, err) == (0, ""), err
    # A string without compressors offers none, and nothing is compressed.
    assert peer.offered and all(offer == [] for offer in peer.offered), peer.offered
    assert not peer.compressed
    docs = without_times(stored(zad.faculty))
    assert len(docs) == ROWS
    peer.reset()
    return docs


@pytest.mark.parametrize(
    "compressors, chosen",
    [("zstd", "zstd"), ("zlib", "zlib"), ("snappy", "snappy"), ("zstd,zlib,snappy", "zstd"),
     ("snappy,zlib,zstd", "snappy")],
)
def test_each_compressor_carries_the_inserts(tmp_path, peer, zad, uncompressed, compressors, chosen):
    code, out, err = load(tmp_path, peer, f"&compressors={compressors}&zlibCompressionLevel=9")
    assert (code, err) == (0, ""), err
    assert out.endswith("done\n")
    # Every handshake offers what the string names, in its order; every
    # insert batch goes compressed by the first the peer has too.
    assert peer.offered and all(offer == compressors.split(",") for offer in peer.offered), peer.offered
    assert peer.inserts(chosen) == 3, peer.commands
    assert peer.inserts(None) == 0, peer.commands
    assert peer.violations == []
    assert set(peer.compressed) == {chosen}
    assert without_times(stored(zad.faculty)) == uncompressed


def test_a_peer_without_the_first_compressor_gets_the_next(tmp_path, mongo_uri, zad):
    port = int(mongo_uri.split("://", 1)[1].split("/")[0].split(":")[1])
    peer = CompressingProxy(("127.0.0.1", port), offer=["zlib"])
    try:
        write_respondents(tmp_path, "faculty", ROWS)
        code, out, err = load(tmp_path, peer, "&compressors=zstd,zlib")
        assert (code, err) == (0, ""), err
        assert peer.inserts("zlib") == 3 and set(peer.compressed) == {"zlib"}
        assert peer.violations == []
    finally:
        peer.stop()


@pytest.mark.parametrize(
    "compressors, message, used",
    [
        ("lz4,zstd", notice("lz4", "compressing with the others it names, as the server allows"), "zstd"),
        ("brotli,LZ4", notice("brotli and LZ4", "uncompressed"), None),
        ("zstd,noop,x%2Cy", notice("x,y", "compressing with the others it names, as the server allows"),
         "zstd"),
    ],
)
def test_a_compressor_the_build_lacks_is_told(tmp_path, peer, zad, compressors, message, used):
    write_respondents(tmp_path, "faculty", ROWS)
    code, out, err = load(tmp_path, peer, f"&compressors={compressors}")
    assert code == 0, err
    # One notice, in the tool's own log line; nothing of the driver's.
    assert log_messages(err) == [message]
    assert peer.violations == []
    if used is None:
        assert not peer.compressed
    else:
        assert peer.inserts(used) == 3
    assert len(stored(zad.faculty)) == ROWS


def test_a_zlib_level_out_of_range_is_refused(tmp_path, peer, zad):
    write_respondents(tmp_path, "faculty", 3)
    code, out, err = load(tmp_path, peer, "&compressors=zlib&zlibCompressionLevel=12")
    assert (code, out) == (1, "")
    [message] = log_messages(err)
    assert message.startswith("error parsing uri: ") and "zlibcompressionlevel" in message.lower()
    assert peer.offered == []
