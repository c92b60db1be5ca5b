#!/usr/bin/env python3
"""Plays the Stream Deck plug-in pressing a key at a steady rate.

Posts --count "skip_alert" key presses to POST /streamdeck/events on
127.0.0.1:--port at --rate presses per second over one keep-alive
connection, each on a fixed schedule (a late press does not push the later
ones back) plus a random part of a millisecond, so that the presses fall at
every phase of the page's whole-millisecond clock. The wall clock (CLOCK_REALTIME, in ns) is read just before each
request is written. After the last press one "increment_counter" press tells
the page that the run is over. Writes --out as JSON:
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


HEADERS = {"Content-Type": "application/json"}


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


def post(conn, body):
    conn.request("POST", "/streamdeck/events", body=body, headers=HEADERS)
    answer = conn.getresponse()
    text = answer.read()
    return "OK" if answer.status == 200 and text == b'{"status":"OK"}' else f"{answer.status} {text[:80]!r}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--rate", type=float, default=100.0)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    wait_for_server(args.port, 30)
    body = key_press(SKIP_ALERT)
    conn = connect(args.port)
    sent_ns, answered_ns, answers = [], [], []
    interval = 1.0 / args.rate
    start = time.monotonic() + 0.1
    for i in range(args.count):
        delay = start + i * interval + random.uniform(0, 0.001) - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        sent_ns.append(time.time_ns())
        try:
            if conn is None:
                conn = connect(args.port)
            answers.append(post(conn, body))
        except (OSError, http.client.HTTPException) as error:
            # A broken connection is counted and replaced by the next press.
            answers.append(f"error: {error}")
            if conn is not None:
                conn.close()
            conn = None
        answered_ns.append(time.time_ns())
    try:
        post(conn or connect(args.port), key_press(END_MARKER))
    except (OSError, http.client.HTTPException) as error:
        print(f"keypress_sender: the end marker failed: {error}", file=sys.stderr)
    if conn is not None:
        conn.close()

    with open(args.out, "w", encoding="utf-8") as out:
        json.dump({"sent_ns": sent_ns, "answered_ns": answered_ns, "answers": answers}, out)


if __name__ == "__main__":
    main()
