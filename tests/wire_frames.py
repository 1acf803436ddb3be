"""What the test peers that stand between the tool and a server share:
reading whole wire-protocol frames (a 4-byte little-endian length, then the
rest) off a socket, shutting sockets down both ways, and a listening socket
whose connections stop() ends."""

import socket
import struct
import threading


def read_exactly(sock, count):
    """`count` bytes from `sock`, or None when it ends first."""
    data = bytearray()
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            return None
        data += chunk
    return bytes(data)


def read_frame(sock):
    """One whole frame from `sock`, or None when it ends first."""
    header = read_exactly(sock, 4)
    if header is None:
        return None
    (length,) = struct.unpack("<i", header)
    rest = read_exactly(sock, length - 4)
    return None if rest is None else header + rest


def shut_down(*socks):
    """Shuts each of `socks` down both ways; one already closed is passed
    over."""
    for sock in socks:
        try:
            sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


class Peer:
    """Listens on (host, port), a free port when port is 0; `sockets` holds
    the sockets of its connections (under `lock`), which stop() shuts down
    and closes after the listener. A subclass accepts, once its own state
    is set up."""

    def __init__(self, host, port):
        self.listener = socket.create_server((host, port))
        self.port = self.listener.getsockname()[1]
        self.lock = threading.Lock()
        self.sockets = []
        self.stopping = False

    def stop(self):
        self.stopping = True
        self.listener.close()
        with self.lock:
            sockets = list(self.sockets)
        for sock in sockets:
            shut_down(sock)
            sock.close()
