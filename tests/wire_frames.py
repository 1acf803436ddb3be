"""What the test peers that stand between the tool and a server share:
reading whole wire-protocol frames (a 4-byte little-endian length, then the
rest) off a socket, and shutting sockets down both ways."""

import socket
import struct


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
