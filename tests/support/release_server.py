#!/usr/bin/env python3
"""A release server for the updater's tests, on port 0 of 127.0.0.1.

Once listening it writes {"port": N} to --ports (by renaming a finished file).
Each GET looks its path up in --routes, a JSON file read anew for every
request, so a test can change the answers while the server runs:

  {"/tarnwick/latest.json": {"status": 200, "body": "{...}"},
   "/a.zip": {"status": 200, "file": "/abs/a.zip", "length": false},
   "/slow.zip": {"status": 200, "file": "/abs/a.zip", "stall_after": 100}}

"body" is sent as text, "file" as the file's bytes. "length": false leaves
out Content-Length (the body ends with the connection). "stall_after": N
sends N bytes and then nothing more, holding the connection open.
"declared_length": N announces N bytes whatever the body holds.
"hold_until": PATH waits until that file exists before answering.
{"sequence": [route, route, ...]} answers successive requests with the
routes in turn, the last one repeating. Unknown paths get 404. Answers
allow any origin, so a test page may poll the server. Every request is appended to --log as one JSON line with
method, path and headers.
"""
import argparse
import http.server
import json
import os
import threading
import time

lock = threading.Lock()
served = {}  # path -> requests answered, for sequences


def make_handler(routes_path, log_path):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            with lock, open(log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps({"method": "GET", "path": self.path,
                                      "headers": {k.lower(): v for k, v in self.headers.items()}}) + "\n")
            try:
                with open(routes_path, encoding="utf-8") as f:
                    routes = json.load(f)
            except (OSError, ValueError):
                routes = {}
            route = routes.get(self.path)
            if route is not None and "sequence" in route:
                with lock:
                    n = served.get(self.path, 0)
                    served[self.path] = n + 1
                steps = route["sequence"]
                route = steps[min(n, len(steps) - 1)]
            if route is not None and "hold_until" in route:
                while not os.path.exists(route["hold_until"]):
                    time.sleep(0.05)
            if route is None:
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if "file" in route:
                with open(route["file"], "rb") as f:
                    body = f.read()
            else:
                body = route.get("body", "").encode("utf-8")
            self.send_response(route.get("status", 200))
            self.send_header("Access-Control-Allow-Origin", "*")
            self.send_header("Content-Type", route.get("type", "application/octet-stream"))
            with_length = route.get("length", True)
            if "declared_length" in route:
                self.send_header("Content-Length", str(route["declared_length"]))
                self.close_connection = True
            elif with_length:
                self.send_header("Content-Length", str(len(body)))
            else:
                self.send_header("Connection", "close")
                self.close_connection = True
            self.end_headers()
            stall_after = route.get("stall_after")
            if stall_after is not None:
                self.wfile.write(body[:stall_after])
                self.wfile.flush()
                time.sleep(3600)
                return
            # In pieces, so the client sees several chunks.
            for start in range(0, len(body), 16384):
                self.wfile.write(body[start:start + 16384])
                self.wfile.flush()

        def log_message(self, *args):
            pass

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--routes", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--ports", required=True)
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(args.routes, args.log))
    server.daemon_threads = True
    partial = args.ports + ".partial"
    with open(partial, "w", encoding="utf-8") as out:
        json.dump({"port": server.server_address[1]}, out)
    os.replace(partial, args.ports)
    server.serve_forever()


if __name__ == "__main__":
    main()
