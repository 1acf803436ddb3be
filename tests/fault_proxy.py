"""A TCP proxy on loopback that forwards whole wire-protocol frames (a
4-byte little-endian length, then the rest) between the tool and one
server, and can cut or stall one connection at one frame: the fault sweep
(tests/test_fault_sweep.py) moves that point over every frame of a load.

Connections are numbered in the order the proxy accepts them, from 0; the
frames of each direction of a connection are numbered from 1. A fault at
(connection, direction, frame) acts when that frame has been read whole,
before it is passed on: "cut" closes both sides of the connection, "stall"
passes on nothing more in that direction and keeps the connection open.
Every thread is a daemon, and stop() ends them all."""

import socket
import struct
import threading

import bson

from wire_frames import Peer, read_frame, shut_down

TO_SERVER, TO_CLIENT = "to server", "to client"
OP_QUERY, OP_MSG = 2004, 2013


def _first_key(frame, start):
    """The first field name of the BSON document at `start` of `frame`."""
    end = frame.find(b"\0", start + 5)
    return frame[start + 5 : end].decode("latin-1") if end > 0 else "?"


def transaction(frame):
    """(lsid, txnNumber) of a request frame that carries a retryable write,
    as scripted_cluster.Write gives it; None otherwise."""
    (opcode,) = struct.unpack_from("<i", frame, 12)
    if opcode != OP_MSG or frame[20] != 0:
        return None
    (length,) = struct.unpack_from("<i", frame, 21)
    doc = bson.decode(frame[21 : 21 + length])
    if "txnNumber" not in doc:
        return None
    return (str(doc["lsid"]["id"]), int(doc["txnNumber"]))


def command_name(frame):
    """The command a request frame carries ("hello", "insert", ...), or
    "reply" for a server's answer."""
    (opcode,) = struct.unpack_from("<i", frame, 12)
    if opcode == OP_MSG:
        if frame[20] != 0:
            return "?"
        key = _first_key(frame, 21)
        return "reply" if key in ("ok", "n", "cursor", "isWritablePrimary", "helloOk") else key
    if opcode == OP_QUERY:
        name_end = frame.index(b"\0", 20)
        return _first_key(frame, name_end + 1 + 8)
    return "reply"


class Fault:
    def __init__(self, kind, connection, direction, frame):
        self.kind, self.connection, self.direction, self.frame = kind, connection, direction, frame

    def __str__(self):
        return f"{self.kind} conn {self.connection} {self.direction} frame {self.frame}"


class FaultProxy(Peer):
    """Listens on 127.0.0.1; forwards to `target` (host, port). `fault` may
    be None (a dry run). `log` records, per connection, its frames in
    order as (direction, command name or "reply", transaction): for the
    sweep to choose its points, and to see what a cut request carried."""

    def __init__(self, target, fault=None, port=0):
        super().__init__("127.0.0.1", port)
        self.target = target
        self.fault = fault
        self.log = []  # per connection: [(direction, name), ...]
        self.fired = False
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while not self.stopping:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            try:
                server = socket.create_connection(self.target, timeout=5)
                server.settimeout(None)
            except OSError:
                client.close()
                continue
            with self.lock:
                index = len(self.log)
                self.log.append([])
                self.sockets += [client, server]
            for source, sink, direction in ((client, server, TO_SERVER), (server, client, TO_CLIENT)):
                threading.Thread(
                    target=self._pump, args=(index, source, sink, direction), daemon=True
                ).start()

    def _pump(self, index, source, sink, direction):
        count = 0
        while True:
            try:
                frame = read_frame(source)
            except OSError:
                break
            if frame is None:
                break
            count += 1
            with self.lock:
                if direction == TO_SERVER:
                    self.log[index].append((direction, command_name(frame), transaction(frame)))
                else:
                    self.log[index].append((direction, "reply", None))
                fault = self.fault
                hit = (
                    fault is not None
                    and not self.fired
                    and (fault.connection, fault.direction, fault.frame) == (index, direction, count)
                )
                if hit:
                    self.fired = True
            if hit and fault.kind == "cut":
                shut_down(source, sink)
                return
            if hit:  # stall: take everything that comes, pass on nothing
                while True:
                    try:
                        if not source.recv(65536):
                            return
                    except OSError:
                        return
            try:
                sink.sendall(frame)
            except OSError:
                break
        shut_down(source, sink)
