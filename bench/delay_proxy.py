#!/usr/bin/env python3
"""A TCP proxy on 127.0.0.1 that makes a server seem far away.

    delay_proxy.py UPSTREAM_PORT RTT_MS [WINDOW_BYTES]

Listens on a free port of 127.0.0.1, prints it on the first line of standard output, and
forwards every connection to 127.0.0.1:UPSTREAM_PORT. Each direction's bytes are handed on
half the round trip after they arrived, and a connection's first bytes towards the server
wait one more round trip, as a TCP handshake over that distance would. At most WINDOW_BYTES
(default 4 MiB) per direction are on their way at once, like a receive window, so one
connection carries at most WINDOW_BYTES per round trip. Prints each connection it accepted
to standard error as "connection N".
"""
import asyncio
import sys


class Pipe:
    """One direction: bytes read from `reader` reach `writer` `delay` seconds later."""

    def __init__(self, reader, writer, delay, window, not_before):
        self.reader = reader
        self.writer = writer
        self.delay = delay
        self.window = window
        self.not_before = not_before
        self.in_flight = 0
        self.room = asyncio.Event()
        self.room.set()
        self.queue = asyncio.Queue()

    async def read(self):
        loop = asyncio.get_running_loop()
        try:
            while True:
                await self.room.wait()
                data = await self.reader.read(min(65536, self.window))
                due = max(loop.time() + self.delay, self.not_before)
                self.queue.put_nowait((due, data))
                if not data:
                    return
                self.in_flight += len(data)
                if self.in_flight >= self.window:
                    self.room.clear()
        except (ConnectionError, OSError):
            self.queue.put_nowait((loop.time(), b""))

    async def write(self):
        loop = asyncio.get_running_loop()
        try:
            while True:
                due, data = await self.queue.get()
                wait = due - loop.time()
                if wait > 0:
                    await asyncio.sleep(wait)
                if not data:
                    if self.writer.can_write_eof():
                        self.writer.write_eof()
                    return
                self.writer.write(data)
                await self.writer.drain()
                self.in_flight -= len(data)
                if self.in_flight < self.window:
                    self.room.set()
        except (ConnectionError, OSError):
            pass


async def main():
    upstream_port = int(sys.argv[1])
    rtt = float(sys.argv[2]) / 1000.0
    window = int(sys.argv[3]) if len(sys.argv) > 3 else 4 << 20
    count = 0

    async def serve(client_reader, client_writer):
        nonlocal count
        count += 1
        print(f"connection {count}", file=sys.stderr, flush=True)
        loop = asyncio.get_running_loop()
        accepted = loop.time()
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", upstream_port)
        except OSError:
            client_writer.close()
            return
        # The client's first bytes leave after its handshake (one round trip) and arrive half
        # a round trip later.
        up = Pipe(client_reader, server_writer, rtt / 2, window, accepted + rtt + rtt / 2)
        down = Pipe(server_reader, client_writer, rtt / 2, window, 0)
        await asyncio.gather(up.read(), up.write(), down.read(), down.write())
        for w in (client_writer, server_writer):
            try:
                w.close()
            except (ConnectionError, OSError):
                pass

    server = await asyncio.start_server(serve, "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
