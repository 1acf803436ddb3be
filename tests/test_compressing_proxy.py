"""The compressing peer itself, spoken to frame by frame: that it agrees to
what a handshake offers, answers a compressed request compressed, and
counts a command that must never be compressed when it comes compressed
(else the wire compression tests' "no violation" would prove nothing)."""

import socket
import struct

import bson
import pytest

from compressing_proxy import CODECS, CompressingProxy, compress_frame, decompress_frame
from wire_frames import read_frame

OP_MSG = 2013


def op_msg(request_id, doc):
    body = struct.pack("<I", 0) + b"\0" + bson.encode(doc)
    return struct.pack("<iiii", 16 + len(body), request_id, 0, OP_MSG) + body


def reply_doc(frame):
    (length,) = struct.unpack_from("<i", frame, 21)
    return bson.decode(frame[21 : 21 + length])


@pytest.fixture
def peer(mongo_uri):
    if set(CODECS) != {"noop", "zlib", "zstd", "snappy"}:
        pytest.skip("the peer needs python3-zstandard and python3-snappy")
    port = int(mongo_uri.split("://", 1)[1].split("/")[0].split(":")[1])
    proxy = CompressingProxy(("127.0.0.1", port))
    yield proxy
    proxy.stop()


@pytest.mark.parametrize("name", ["noop", "snappy", "zlib", "zstd"])
def test_frames_survive_each_compressor(name):
    frame = op_msg(7, {"insert": "t", "documents": [{"text": "é" * 500}], "$db": "zad"})
    packed = compress_frame(frame, name)
    assert struct.unpack_from("<i", packed, 12) == (2012,)
    assert decompress_frame(packed) == (name, frame)


def test_the_peer_agrees_answers_compressed_and_counts_violations(peer):
    with socket.create_connection(("127.0.0.1", peer.port), timeout=10) as sock:
        # An uncompressed handshake: the reply agrees to what was offered,
        # of what the peer has, in the client's order.
        sock.sendall(op_msg(1, {"hello": 1, "compression": ["lz4", "zstd", "zlib"], "$db": "admin"}))
        reply = read_frame(sock)
        assert reply_doc(reply)["compression"] == ["zstd", "zlib"]
        assert peer.violations == []
        # A compressed ping is answered compressed the same way.
        sock.sendall(compress_frame(op_msg(2, {"ping": 1, "$db": "admin"}), "zlib"))
        name, reply = decompress_frame(read_frame(sock))
        assert name == "zlib" and reply_doc(reply)["ok"] == 1
        # A compressed handshake is answered, and counted as a violation.
        sock.sendall(compress_frame(op_msg(3, {"hello": 1, "$db": "admin"}), "zstd"))
        name, reply = decompress_frame(read_frame(sock))
        assert name == "zstd" and reply_doc(reply)["ok"] == 1
    assert peer.violations == ["hello"]
    assert dict(peer.compressed) == {"zlib": 1, "zstd": 1}
