#!/usr/bin/env python3
"""Serves a folder for the end-to-end tests and records every request.

Listens on port 0 of each --host given; once listening, writes
{"<host>": <port>, ...} to --ports (by renaming a finished file, so a reader
never sees half of it). Each request is appended to --log as one JSON line:
{"method", "host", "path", "user_agent", "body", "time_ns"}. POST requests are
answered 204 and only recorded. With --isolate every answer carries the
headers that make the page cross-origin isolated, which WebKit rewards with a
20 µs performance.now() instead of a whole-millisecond one (for benches that
time single events). --port serves on that port instead of port 0 (a server
that comes back where it was). With --stall-until FILE a GET is recorded and
then held, unanswered, until FILE exists (a server that stalls); with
--slow-ms N an HTML page is answered N ms late (a slow first load).
"""
import argparse
import functools
import http.server
import json
import os
import threading
import time

lock = threading.Lock()


def make_handler(root, log_path, isolate=False, stall_until=None, slow_ms=0):
    class Handler(http.server.SimpleHTTPRequestHandler):
        def record(self, body):
            entry = {
                "method": self.command,
                "host": self.headers.get("Host", ""),
                "path": self.path,
                "user_agent": self.headers.get("User-Agent", ""),
                "body": body,
                "time_ns": time.time_ns(),
            }
            with lock, open(log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps(entry) + "\n")

        def do_GET(self):
            self.record("")
            while stall_until and not os.path.exists(stall_until):
                time.sleep(0.05)
            if slow_ms and self.path.split("?")[0].endswith(".html"):
                time.sleep(slow_ms / 1000)
            super().do_GET()

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length).decode("utf-8", "replace")
            self.record(body)
            self.send_response(204)
            self.end_headers()

        def end_headers(self):
            self.send_header("Cache-Control", "no-store")
            if isolate:
                self.send_header("Cross-Origin-Opener-Policy", "same-origin")
                self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
            super().end_headers()

        def log_message(self, *args):
            pass

    return functools.partial(Handler, directory=root)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--ports", required=True)
    parser.add_argument("--host", action="append", default=[])
    parser.add_argument("--isolate", action="store_true")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--stall-until")
    parser.add_argument("--slow-ms", type=int, default=0)
    args = parser.parse_args()

    handler = make_handler(args.root, args.log, args.isolate, args.stall_until, args.slow_ms)
    ports = {}
    servers = []
    for host in args.host or ["127.0.0.1"]:
        server = http.server.ThreadingHTTPServer((host, args.port), handler)
        server.daemon_threads = True  # a held request does not keep the server from ending
        ports[host] = server.server_address[1]
        servers.append(server)
    for server in servers[1:]:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    partial = args.ports + ".partial"
    with open(partial, "w", encoding="utf-8") as out:
        json.dump(ports, out)
    os.replace(partial, args.ports)
    servers[0].serve_forever()


if __name__ == "__main__":
    main()
