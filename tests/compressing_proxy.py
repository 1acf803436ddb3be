"""A TCP proxy that offers wire compression in front of a server that has
none: the peer of the tests and the benchmark that shows what each build of
the tool compresses.

Toward the tool it speaks OP_COMPRESSED (opcode 2012): to the reply of each
handshake (hello, or the legacy isMaster, as an OP_MSG or an OP_QUERY) it
adds the compressors the client offered, in the client's order, of those it
has (snappy, zlib, zstd; noop always); it decompresses every compressed
request toward the server, and compresses each reply with the compressor of
its request. It counts the compressed requests per compressor and per
command, and every command that must never travel compressed (the
handshake, authentication and user management) that arrived compressed.

Each connection is served on a thread of its own (both ways, so that a
TLS connection, which the peer can end and open again toward a server that
takes TLS only, is never used by two threads at once), daemons all; stop()
ends them. Compressing needs Debian's python3-zstandard and python3-snappy (for
zstd and snappy); a peer without one of them offers the others only."""

import collections
import select
import socket
import ssl
import struct
import threading
import zlib

import bson

from wire_frames import Peer, shut_down

try:
    import zstandard
except ImportError:  # the peer offers the others only
    zstandard = None
try:
    import snappy
except ImportError:
    snappy = None

OP_REPLY, OP_QUERY, OP_COMPRESSED, OP_MSG = 1, 2004, 2012, 2013
HANDSHAKES = {"hello", "ismaster"}
# The commands that must never be compressed, in lower case.
NEVER_COMPRESSED = HANDSHAKES | {
    "saslstart",
    "saslcontinue",
    "getnonce",
    "authenticate",
    "createuser",
    "updateuser",
    "copydbsaslstart",
    "copydbgetnonce",
    "copydb",
}
COMPRESSOR_IDS = {"noop": 0, "snappy": 1, "zlib": 2, "zstd": 3}
COMPRESSOR_NAMES = {number: name for name, number in COMPRESSOR_IDS.items()}


def _codecs():
    codecs = {"noop": (lambda data: data, lambda data, size: data)}
    codecs["zlib"] = (zlib.compress, lambda data, size: zlib.decompress(data))
    if snappy is not None:
        codecs["snappy"] = (snappy.compress, lambda data, size: snappy.decompress(data))
    if zstandard is not None:
        codecs["zstd"] = (
            lambda data: zstandard.ZstdCompressor().compress(data),
            lambda data, size: zstandard.ZstdDecompressor().decompress(data, max_output_size=size),
        )
    return codecs


CODECS = _codecs()


def compress_frame(frame, name):
    """`frame` (a whole message) as an OP_COMPRESSED message by `name`."""
    length, request_id, response_to, opcode = struct.unpack_from("<iiii", frame)
    body = frame[16:]
    packed = CODECS[name][0](body)
    head = struct.pack("<iiiiiiB", 16 + 9 + len(packed), request_id, response_to, OP_COMPRESSED,
                       opcode, len(body), COMPRESSOR_IDS[name])
    return head + packed


def decompress_frame(frame):
    """(compressor name, the message it wraps) of an OP_COMPRESSED frame."""
    _, request_id, response_to, _ = struct.unpack_from("<iiii", frame)
    original, size, number = struct.unpack_from("<iiB", frame, 16)
    name = COMPRESSOR_NAMES[number]
    body = CODECS[name][1](frame[25:], size)
    if len(body) != size:
        raise ValueError(f"{name}: {len(body)} bytes uncompressed, the header says {size}")
    return name, struct.pack("<iiii", 16 + len(body), request_id, response_to, original) + body


def _command_document(frame):
    """The command document of a request (OP_MSG or OP_QUERY), or None."""
    (opcode,) = struct.unpack_from("<i", frame, 12)
    if opcode == OP_MSG:
        if frame[20] != 0:
            return None
        (length,) = struct.unpack_from("<i", frame, 21)
        return bson.decode(frame[21 : 21 + length])
    if opcode == OP_QUERY:
        start = frame.index(b"\0", 20) + 1 + 8
        (length,) = struct.unpack_from("<i", frame, start)
        return bson.decode(frame[start : start + length])
    return None


def command_of(frame):
    """The command name of a request, as sent ("insert", "hello", ...)."""
    doc = _command_document(frame)
    if not doc:
        return "?"
    name = next(iter(doc))
    return "ismaster" if name.lower() == "ismaster" else name


def _with_reply_field(frame, key, value):
    """A reply (OP_MSG or OP_REPLY) with `key` set in its first document."""
    length, request_id, response_to, opcode = struct.unpack_from("<iiii", frame)
    if opcode == OP_MSG:
        (flags,) = struct.unpack_from("<I", frame, 16)
        end = len(frame) - 4 if flags & 1 else len(frame)  # a checksum goes
        (doc_length,) = struct.unpack_from("<i", frame, 21)
        doc = bson.decode(frame[21 : 21 + doc_length])
        doc[key] = value
        body = struct.pack("<I", flags & ~1) + b"\0" + bson.encode(doc) + frame[21 + doc_length : end]
    elif opcode == OP_REPLY:
        (doc_length,) = struct.unpack_from("<i", frame, 36)
        doc = bson.decode(frame[36 : 36 + doc_length])
        doc[key] = value
        body = frame[16:36] + bson.encode(doc) + frame[36 + doc_length :]
    else:
        return frame
    return struct.pack("<iiii", 16 + len(body), request_id, response_to, opcode) + body


def _receive(sock):
    """What `sock`, which select found readable, holds for the application:
    None when what came was TLS's own (a session ticket after the
    handshake, say), b"" at its end. A blocking read would wait there for
    data the other side may never send before it hears from us."""
    sock.settimeout(0)
    try:
        return sock.recv(65536)
    except (ssl.SSLWantReadError, ssl.SSLWantWriteError, BlockingIOError):
        return None
    finally:
        sock.settimeout(None)


class CompressingProxy(Peer):
    """Listens on (host, port), 127.0.0.1 and a free port by default;
    forwards to `target` (host, port), which may be set after it starts.
    `offer` limits the compressors it has, to show a server that lacks
    some. With `tls` (an ssl.SSLContext for the server side, and one for
    the client side with the name to check), it ends the tool's TLS and
    opens its own toward a server that takes TLS only: (server_context,
    client_context, server_hostname)."""

    def __init__(self, target, host="127.0.0.1", port=0, offer=None, tls=None):
        super().__init__(host, port)
        self.target = target
        self.tls = tls
        self.offer = [name for name in (offer or CODECS) if name in CODECS]
        self.compressed = collections.Counter()  # compressor: requests
        self.commands = collections.Counter()  # (compressor or None, command): requests
        self.violations = []  # commands that must not be compressed that were
        self.offered = []  # each handshake's compression list
        self.bytes_from_client = 0
        self.bytes_to_client = 0
        threading.Thread(target=self._accept, daemon=True).start()

    def reset(self):
        """Forgets what it counted (between two runs through it)."""
        with self.lock:
            self.compressed.clear()
            self.commands.clear()
            self.violations.clear()
            self.offered.clear()
            self.bytes_from_client = self.bytes_to_client = 0

    def inserts(self, compressor):
        with self.lock:
            return self.commands[(compressor, "insert")]

    def _accept(self):
        while not self.stopping:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            with self.lock:
                self.sockets.append(client)
            threading.Thread(target=self._serve, args=(client,), daemon=True).start()

    def _serve(self, client):
        """One connection, both ways, on one thread: a TLS connection must
        not be read and written by two threads at once."""
        server = None
        try:
            if self.tls:
                client = self.tls[0].wrap_socket(client, server_side=True)
            server = socket.create_connection(self.target, timeout=5)
            if self.tls:
                server = self.tls[1].wrap_socket(server, server_hostname=self.tls[2])
            server.settimeout(None)
            client.settimeout(None)
            with self.lock:
                self.sockets += [client, server]
            # The request ids of handshakes, and the compressor of each
            # compressed request, for their replies.
            state = {"handshakes": {}, "compressors": {}}
            pending = {client: b"", server: b""}
            while True:
                ready = [s for s in (client, server) if isinstance(s, ssl.SSLSocket) and s.pending()]
                if not ready:
                    ready, _, _ = select.select([client, server], [], [])
                for sock in ready:
                    data = _receive(sock)
                    if data is None:
                        continue
                    if not data:
                        return
                    pending[sock] += data
                    while len(pending[sock]) >= 4:
                        (length,) = struct.unpack_from("<i", pending[sock])
                        if len(pending[sock]) < length:
                            break
                        frame, pending[sock] = pending[sock][:length], pending[sock][length:]
                        if sock is client:
                            server.sendall(self._request(frame, state))
                        else:
                            client.sendall(self._reply(frame, state))
        except (OSError, ValueError):
            pass
        finally:
            shut_down(*(s for s in (client, server) if s is not None))

    def _request(self, frame, state):
        """What goes to the server for a request from the client."""
        (request_id, opcode) = struct.unpack_from("<i4xi", frame, 4)
        compressor = None
        with self.lock:
            self.bytes_from_client += len(frame)
        if opcode == OP_COMPRESSED:
            compressor, frame = decompress_frame(frame)
            state["compressors"][request_id] = compressor
        name = command_of(frame)
        with self.lock:
            self.commands[(compressor, name)] += 1
            if compressor is not None:
                self.compressed[compressor] += 1
                if name.lower() in NEVER_COMPRESSED:
                    self.violations.append(name)
        if name.lower() in HANDSHAKES:
            doc = _command_document(frame) or {}
            asked = [str(n) for n in doc.get("compression", [])]
            with self.lock:
                self.offered.append(asked)
            state["handshakes"][request_id] = [n for n in asked if n in self.offer]
        return frame

    def _reply(self, frame, state):
        """What goes to the client for a reply from the server."""
        (response_to,) = struct.unpack_from("<i", frame, 8)
        agreed = state["handshakes"].pop(response_to, None)
        if agreed:
            frame = _with_reply_field(frame, "compression", agreed)
        compressor = state["compressors"].pop(response_to, None)
        if compressor is not None:
            frame = compress_frame(frame, compressor)
        with self.lock:
            self.bytes_to_client += len(frame)
        return frame
