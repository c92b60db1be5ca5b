#!/usr/bin/env python3
"""The measuring side of bench/recovery.sh (its header says what is measured).

Starts the page server (tests/e2e/page_server.py) and the program on the
page recovery.html, which reports each load and each relayed event to the
page server; times are the page server's receipt times (CLOCK_REALTIME)."""
import argparse
import json
import os
import re
import signal
import socket
import statistics
import subprocess
import sys
import threading
import time

PRESS = json.dumps({"action": "com.quenfall.tarnwick.toggle_alerts", "context": "c", "device": "d",
                    "event": "keyDown", "payload": {"coordinates": {"column": 0, "row": 1},
                                                    "isInMultiAction": False, "settings": {}}}).encode()


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Run:
    def __init__(self, args):
        self.args = args
        self.log = os.path.join(args.work, "requests.jsonl")
        self.page_port = free_port()
        self.port = free_port()
        self.server = None
        self.press_socket = None

    def start_server(self):
        ports = os.path.join(self.args.work, "ports.json")
        if os.path.exists(ports):
            os.remove(ports)
        self.server = subprocess.Popen(
            ["python3", self.args.page_server, "--root", self.args.pages, "--log", self.log, "--ports", ports,
             "--port", str(self.page_port)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while not os.path.exists(ports):
            time.sleep(0.01)
        return time.time_ns()

    def stop_server(self):
        self.server.kill()
        self.server.wait()

    def start_program(self):
        env = dict(os.environ, SERVER_PORT=str(self.port),
                   TARNWICK_DEV_URL="http://127.0.0.1:%d/recovery.html" % self.page_port,
                   TARNWICK_UPDATE_ENDPOINT="http://127.0.0.1:9/tarnwick/latest.json")
        self.err = open(os.path.join(self.args.work, "program.err"), "w")
        self.program = subprocess.Popen([self.args.program], env=env, stdout=subprocess.DEVNULL, stderr=self.err,
                                        start_new_session=True)

    def requests(self, path):
        out = []
        try:
            with open(self.log) as f:
                for line in f:
                    try:
                        r = json.loads(line)
                    except ValueError:
                        continue
                    if r["method"] == "POST" and r["path"] == path:
                        out.append(r["time_ns"])
        except FileNotFoundError:
            pass
        return out

    def wait_for(self, path, after_ns, timeout):
        deadline = time.time() + timeout
        while time.time() < deadline:
            later = [t for t in self.requests(path) if t > after_ns]
            if later:
                return later[0]
            if self.program.poll() is not None:
                sys.exit("the program ended")
            time.sleep(0.005)
        return None

    def web_process(self):
        for name in os.listdir("/proc"):
            if not name.isdigit():
                continue
            try:
                stat = open("/proc/%s/stat" % name).read()
            except OSError:
                continue
            comm = stat[stat.index("(") + 1:stat.rindex(")")]
            if not comm.startswith("WebKitWebProces"):
                continue
            pid = int(name)
            up = pid
            while up > 1:
                try:
                    s = open("/proc/%d/stat" % up).read()
                except OSError:
                    break
                up = int(s[s.rindex(")") + 2:].split()[1])
                if up == self.program.pid:
                    return pid
        return None

    def sample(self):
        status = open("/proc/%d/status" % self.program.pid).read()
        rss = int(re.search(r"VmRSS:\s+(\d+)", status).group(1))
        fds = len(os.listdir("/proc/%d/fd" % self.program.pid))
        return rss, fds

    def descriptors(self):
        """The program's open descriptors: number -> what it refers to."""
        out = {}
        for fd in os.listdir("/proc/%d/fd" % self.program.pid):
            try:
                out[int(fd)] = os.readlink("/proc/%d/fd/%s" % (self.program.pid, fd))
            except OSError:
                pass
        return out

    def press(self):
        """One key press over the kept-alive connection; a new connection
        when the program dropped it. False when the program did not answer."""
        request = (b"POST /streamdeck/events HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: application/json\r\n"
                   b"Content-Length: %d\r\n\r\n" % (self.port, len(PRESS))) + PRESS
        try:
            if self.press_socket is None:
                self.press_socket = socket.create_connection(("127.0.0.1", self.port))
            self.press_socket.sendall(request)
            if self.press_socket.recv(4096):
                return True
        except OSError:
            pass
        if self.press_socket is not None:
            self.press_socket.close()
        self.press_socket = None
        return False

    def press_until(self, stop):
        # The same connection through every round, as the plug-in keeps
        # one: a new one per round would be handed to the next of the
        # server's workers, whose event loop makes its descriptors on its
        # first connection, and those would count as the kills'.
        while not stop.is_set():
            self.press()
            stop.wait(0.02)

    def key(self, name):
        window = subprocess.run(["xdotool", "search", "--name", "^Tarnwick - v"], capture_output=True, text=True)
        wid = window.stdout.split()[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", wid, "key", name], check=True)

    def log_text(self):
        self.err.flush()
        return open(os.path.join(self.args.work, "program.err")).read()


def main():
    parser = argparse.ArgumentParser()
    for name in ("program", "pages", "page-server", "work"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--kills", type=int, default=20)
    parser.add_argument("--trials", type=int, default=3)
    args = parser.parse_args()
    run = Run(args)
    run.start_server()
    run.start_program()
    try:
        if run.wait_for("/report/loaded", 0, 120) is None:
            sys.exit("the page never loaded")
        # WebKit's memory-pressure monitor in the program opens its files
        # (/proc/meminfo, /proc/zoneinfo, the cgroup's memory files) once,
        # at its first look about 5 s after the first web process started,
        # and keeps them: they are not the kills'.
        deadline = time.time() + 10
        while "/proc/meminfo" not in run.descriptors().values() and time.time() < deadline:
            time.sleep(0.1)
        # The press connection is open and has been served before the first
        # sample; the rounds then keep it busier than the server's 5 s idle
        # limit.
        if not run.press():
            sys.exit("the endpoint did not answer a key press")
        time.sleep(1)
        before = run.sample()
        open_before = run.descriptors()
        after_first = None
        times = []
        for i in range(args.kills):
            web = None
            while web is None:
                web = run.web_process()
                time.sleep(0.01)
            killed = time.time_ns()
            os.kill(web, signal.SIGKILL)
            stop = threading.Event()
            sender = threading.Thread(target=run.press_until, args=(stop,))
            sender.start()
            reached = run.wait_for("/report/event", killed, 30)
            stop.set()
            sender.join()
            if reached is None:
                sys.exit("kill %d: no key press reached the page" % (i + 1))
            times.append((reached - killed) / 1e6)
            fds = run.sample()[1]
            print("kill %2d: key press on the reloaded page after %7.1f ms; main process %d descriptors" %
                  (i + 1, times[-1], fds), flush=True)
            if after_first is None:
                after_first = fds
            # The user's reload clears the count of ends.
            loaded = time.time_ns()
            time.sleep(0.3)
            run.key("F5")
            run.wait_for("/report/loaded", loaded, 30)
            time.sleep(0.3)
        time.sleep(2)
        after = run.sample()
        print("median %.1f ms (goal: at most 2000 ms), min %.1f, max %.1f" %
              (statistics.median(times), min(times), max(times)))
        since_first = after[1] - (after_first if after_first is not None else before[1])
        print("main process: resident %d KiB, %d descriptors before the first kill; %d KiB, %d after the last "
              "(%+d since the first kill)" % (before[0], before[1], after[0], after[1], since_first))
        if os.environ.get("SHOW_FDS"):
            # "+": not open, or open as something else, before the first kill.
            for fd, target in sorted(run.descriptors().items()):
                print("  %s fd %d -> %s" % ("+" if open_before.get(fd) != target else " ", fd, target))

        for trial in range(args.trials):
            run.stop_server()
            reloaded = time.time_ns()
            run.key("F5")
            # Let the retries grow: 1 s, 2 s, 4 s, ... before the server is back.
            time.sleep(2 + 3 * trial)
            pauses = re.findall(r"trying again in (\d+) s", run.log_text())
            up = run.start_server()
            loaded = run.wait_for("/report/loaded", up, 60)
            if loaded is None:
                sys.exit("trial %d: the page did not load once the server was back" % (trial + 1))
            pause = int(pauses[-1]) if pauses else 0
            print("server back after %.1f s of failures: page loaded %.0f ms later; the retry pause then was %d s "
                  "(goal: at most %d ms)" % ((up - reloaded) / 1e9, (loaded - up) / 1e6, pause, pause * 1000 + 1000))
    finally:
        os.killpg(run.program.pid, signal.SIGTERM)
        run.program.wait()
        run.stop_server()


if __name__ == "__main__":
    main()
