#!/usr/bin/env python3
"""Plays the Stream Deck plug-in pressing a key at a steady rate.

Posts --count "skip_alert" key presses to POST /streamdeck/events on
127.0.0.1:--port at --rate presses per second over one keep-alive
connection, each on a fixed schedule (a late press does not push the later
ones back) plus a random part of a millisecond, so that the presses fall at
every phase of the page's clock. The wall clock (CLOCK_REALTIME, in ns) is read just before each
request is written. After the last press one "increment_counter" press tells
the page that the run is over. Each request is written whole from bytes made
before the run, on a plain socket, and its answer read on that socket: the
clock is read as close to the write as Python allows, and the sender's own
work between clock and wire stays a few microseconds. Writes --out as JSON:
{"sent_ns": [...], "answered_ns": [...], "answers": [status or error, ...]}.
"""
import argparse
import http.client
import json
import random
import socket
import sys
import time

SKIP_ALERT = "com.quenfall.tarnwick.skip_alert"
END_MARKER = "com.quenfall.tarnwick.increment_counter"


def key_press(action):
    # The document the plug-in forwards for a key going down.
    return json.dumps({
        "action": action,
        "context": "4F1A1C2B9E8D7F60A1B2C3D4E5F60718",
        "device": "7C3B2A190F8E6D5C4B3A29180F7E6D5C",
        "event": "keyDown",
        "payload": {
            "coordinates": {"column": 2, "row": 1},
            "isInMultiAction": False,
            "settings": {},
        },
    }, separators=(",", ":")).encode()


def request_bytes(port, body):
    # The plug-in's POST of one key press, made once.
    return (f"POST /streamdeck/events HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
            f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n\r\n").encode() + body


class Answers:
    """Reads HTTP/1.1 answers with a Content-Length from one socket."""

    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""

    def read(self):
        while b"\r\n\r\n" not in self.buffer:
            self.fill()
        head, _, self.buffer = self.buffer.partition(b"\r\n\r\n")
        lines = head.split(b"\r\n")
        status = int(lines[0].split(b" ", 2)[1])
        length = 0
        for line in lines[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value.strip())
        while len(self.buffer) < length:
            self.fill()
        text, self.buffer = self.buffer[:length], self.buffer[length:]
        return "OK" if status == 200 and text == b'{"status":"OK"}' else f"{status} {text[:80]!r}"

    def fill(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise ConnectionError("the server closed the connection")
        self.buffer += chunk


def raw_connect(port):
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return sock, Answers(sock)


def connect(port):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    conn.connect()
    # Headers and body leave in one write already; no delayed small segments either.
    conn.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return conn


def wait_for_server(port, timeout_s):
    # GET / is answered 404 by the endpoint and relays nothing to the page.
    deadline = time.monotonic() + timeout_s
    while True:
        try:
            conn = connect(port)
            conn.request("GET", "/")
            conn.getresponse().read()
            conn.close()
            return
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--rate", type=float, default=100.0)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    wait_for_server(args.port, 30)
    request = request_bytes(args.port, key_press(SKIP_ALERT))
    conn = raw_connect(args.port)
    sent_ns, answered_ns, answers = [], [], []
    interval = 1.0 / args.rate
    start = time.monotonic() + 0.1
    for i in range(args.count):
        delay = start + i * interval + random.uniform(0, 0.001) - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        sent = None
        try:
            if conn is None:
                conn = raw_connect(args.port)
            sock, reader = conn
            sent = time.time_ns()
            sock.sendall(request)
            answer = reader.read()
        except (OSError, ValueError, IndexError) as error:
            # A broken connection is counted and replaced by the next press.
            answer = f"error: {error}"
            if conn is not None:
                conn[0].close()
            conn = None
        answered = time.time_ns()
        sent_ns.append(sent if sent is not None else answered)
        answered_ns.append(answered)
        answers.append(answer)
    if conn is not None:
        conn[0].close()
    try:
        sock, reader = raw_connect(args.port)
        with sock:
            sock.sendall(request_bytes(args.port, key_press(END_MARKER)))
            reader.read()
    except (OSError, ValueError, IndexError) as error:
        print(f"keypress_sender: the end marker failed: {error}", file=sys.stderr)

    with open(args.out, "w", encoding="utf-8") as out:
        json.dump({"sent_ns": sent_ns, "answered_ns": answered_ns, "answers": answers}, out)


if __name__ == "__main__":
    main()
