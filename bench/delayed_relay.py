#!/usr/bin/python3
"""A TCP relay on 127.0.0.1 that delays what it passes, as a distant link would.

    bench/delayed_relay.py --to PORT [--rtt MS] [--port-file FILE] [--log FILE]

Listens on a free port of 127.0.0.1 (written to --port-file, else printed) and
passes each connection on to 127.0.0.1:PORT. Every chunk read in either
direction is held for half of --rtt milliseconds (default 20) from the
moment it arrived, then written on, so that one command and its reply take
one round trip more than they would without the relay. Each direction has a
queue of chunks with their release times: a chunk waiting never stalls
reading, nor the other direction, and the chunks leave in the order they
came.

--log names a file that gets one line per command a client sends, written
as its reply reaches the relay (or as the connection ends, for one that got
none): the connection's number, the command's name (the first key of an
OP_MSG's body, "OP_QUERY:name" for the legacy form, "OP_COMPRESSED" when it
is compressed) and the milliseconds the server took to answer ("-" for
none), so that a caller counts the lines a run added. Runs until it is
killed.
"""
import argparse
import asyncio
import os
import socket
import struct
import sys

OP_COMPRESSED = 2012
OP_MSG = 2013
OP_QUERY = 2004


def bson_first_key(data, at):
    """The name of the first element of the BSON document at `at`, or "?"."""
    if at + 5 > len(data) or data[at + 4] == 0:
        return "?"
    end = data.find(b"\0", at + 5)
    return data[at + 5:end].decode("utf-8", "replace") if end >= 0 else "?"


def command_name(message):
    """What the client's message `message` (header included) asks for."""
    (opcode,) = struct.unpack_from("<i", message, 12)
    if opcode == OP_MSG:
        at = 20  # header, then the flag bits
        while at < len(message):
            kind = message[at]
            if kind == 0:
                return bson_first_key(message, at + 1)
            if kind != 1:
                return "?"
            (size,) = struct.unpack_from("<i", message, at + 1)
            at += 1 + size
        return "?"
    if opcode == OP_QUERY:
        name_end = message.find(b"\0", 20)
        return "OP_QUERY:" + bson_first_key(message, name_end + 9)
    if opcode == OP_COMPRESSED:
        return "OP_COMPRESSED"
    return f"opcode {opcode}"


class Messages:
    """Splits one direction's stream into wire messages, header included."""

    def __init__(self, on_message):
        self.on_message, self.pending = on_message, bytearray()

    def feed(self, chunk):
        self.pending += chunk
        while len(self.pending) >= 16:
            (length,) = struct.unpack_from("<i", self.pending, 0)
            if length < 16 or len(self.pending) < length:
                break
            self.on_message(bytes(self.pending[:length]))
            del self.pending[:length]


class CommandLog:
    """Logs a connection's commands as their replies come, with the server's time.

    The server's time is from the moment the command had all reached the
    relay, less the delay it was held for, to the moment its reply had all
    reached the relay: what the server took, give or take the event loop.
    """

    def __init__(self, log, connection, delay):
        self.log, self.connection, self.delay = log, connection, delay
        self.waiting = {}  # request id: (command name, time it came)
        self.requests = Messages(self.request)
        self.replies = Messages(self.reply)

    def request(self, message):
        (request_id,) = struct.unpack_from("<i", message, 4)
        self.waiting[request_id] = (command_name(message), asyncio.get_running_loop().time())

    def reply(self, message):
        (response_to,) = struct.unpack_from("<i", message, 8)
        if response_to in self.waiting:
            name, came = self.waiting.pop(response_to)
            took = asyncio.get_running_loop().time() - came - self.delay
            self.write(name, f"{took * 1e3:.2f}")

    def close(self):
        """Logs the commands that got no reply."""
        for name, _ in self.waiting.values():
            self.write(name, "-")
        self.waiting.clear()

    def write(self, name, took):
        if self.log is not None:
            self.log.write(f"{self.connection} {name} {took}\n")
            self.log.flush()


async def pump(reader, writer, delay, on_chunk=None):
    """Passes reader's bytes to writer, each chunk `delay` seconds after it came."""
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def read():
        try:
            while True:
                chunk = await reader.read(1 << 16)
                if on_chunk is not None and chunk:
                    on_chunk(chunk)
                await queue.put((loop.time() + delay, chunk))
                if not chunk:
                    return
        except (ConnectionError, OSError):
            await queue.put((loop.time() + delay, b""))

    async def write():
        try:
            while True:
                release, chunk = await queue.get()
                wait = release - loop.time()
                if wait > 0:
                    await asyncio.sleep(wait)
                if not chunk:
                    if writer.can_write_eof():
                        writer.write_eof()
                    return
                writer.write(chunk)
                await writer.drain()
        except (ConnectionError, OSError):
            pass

    reading = asyncio.create_task(read())
    await write()
    reading.cancel()


def no_delay(writer):
    sock = writer.get_extra_info("socket")
    if sock is not None:
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)


async def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--to", type=int, required=True, help="the server's port on 127.0.0.1")
    parser.add_argument("--rtt", type=float, default=20.0, help="round trip to add, ms")
    parser.add_argument("--port-file")
    parser.add_argument("--log")
    options = parser.parse_args()
    delay = options.rtt / 2000.0
    log = open(options.log, "a", encoding="utf-8") if options.log else None
    connections = 0

    async def serve(client_reader, client_writer):
        nonlocal connections
        connections += 1
        number = connections
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", options.to)
        except OSError:
            client_writer.close()
            return
        no_delay(client_writer)
        no_delay(server_writer)
        commands = CommandLog(log, number, delay)
        await asyncio.gather(
            pump(client_reader, server_writer, delay, commands.requests.feed),
            pump(server_reader, client_writer, delay, commands.replies.feed),
        )
        commands.close()
        for writer in (client_writer, server_writer):
            writer.close()

    server = await asyncio.start_server(serve, "127.0.0.1", 0)
    port = server.sockets[0].getsockname()[1]
    if options.port_file:
        with open(options.port_file + ".part", "w", encoding="utf-8") as out:
            out.write(f"{port}\n")
        os.replace(options.port_file + ".part", options.port_file)
    else:
        print(port, flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
