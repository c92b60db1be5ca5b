#!/usr/bin/env python3
"""Slow clients against the local endpoint, on the loopback only.

  slow_clients.py --port P [--heads 500] [--bodies 50] [--interval 1.0] [--limit 40]

First times normal requests alone for --baseline seconds (default 5), as
the anchor for what follows. Then opens --heads connections that send a request head one byte every
--interval seconds (a slowloris), and --bodies connections that send a
complete POST /streamdeck/events head announcing a 1,000-byte body and then
the body one byte every --interval seconds. Meanwhile a normal request (a
fresh connection, GET of an unknown path, answered 404) goes out every 100 ms
and its round trip is timed (from a process of its own). Each slow connection is watched until the
server cuts it or --limit seconds pass.

Prints when the slow connections were cut (min, median, max seconds after
they opened), how many were never cut, what the cut slow bodies were
answered, and the normal requests' latency (p50, p99, max). Exit status 0
when every slow client was cut within 30 s and the normal requests' p99 was
under 50 ms, 1 otherwise.
"""
import argparse
import asyncio
import statistics
import time

HEAD = b"GET /login?token=slow HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: slow\r\nAccept: */*\r\n" + b"X-Pad: a\r\n" * 200


def percentile(values, p):
    ordered = sorted(values)
    return ordered[max(0, min(len(ordered) - 1, -(-len(ordered) * p // 100) - 1))]


async def slow_sender(port, opening, payload, interval, limit):
    """Returns (seconds until cut or None, first line of any answer)."""
    started = time.monotonic()
    try:
        reader, writer = await asyncio.open_connection("127.0.0.1", port)
    except OSError as e:
        return None, f"connect failed: {e}"
    answer = b""

    async def watch():
        nonlocal answer
        while True:
            data = await reader.read(4096)
            if not data:
                return
            answer += data

    watcher = asyncio.ensure_future(watch())
    try:
        writer.write(opening)
        await writer.drain()
        position = 0
        while time.monotonic() - started < limit and not watcher.done():
            if position < len(payload):
                writer.write(payload[position : position + 1])
                position += 1
                try:
                    await writer.drain()
                except (ConnectionError, OSError):
                    break
            try:
                await asyncio.wait_for(asyncio.shield(watcher), interval)
            except asyncio.TimeoutError:
                pass
        try:
            await asyncio.wait_for(watcher, 1.0)
        except (asyncio.TimeoutError, ConnectionError, OSError):
            pass
        cut = time.monotonic() - started if watcher.done() else None
    finally:
        watcher.cancel()
        writer.close()
    first = answer.split(b"\r\n", 1)[0].decode("latin-1")
    return (cut if cut is not None and cut < limit else None), first


def probe(port):
    """The normal requests, in a process of their own: timed in the slow
    clients' event loop, they also timed how long 550 senders waking in the
    same second kept that loop busy (hundreds of milliseconds on a loaded
    machine), not the server. Runs until its standard input closes, then
    prints {"latencies": [...], "failures": [...]} as JSON."""
    import json
    import sys
    import threading

    done = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.read(), done.set()), daemon=True).start()

    async def run():
        stop = asyncio.Event()
        latencies, failures = [], []
        task = asyncio.ensure_future(normal_requests(port, stop, latencies, failures))
        while not done.is_set():
            await asyncio.sleep(0.05)
        stop.set()
        await task
        print(json.dumps({"latencies": latencies, "failures": failures}))

    asyncio.run(run())


async def probe_process(port):
    import sys
    return await asyncio.create_subprocess_exec(sys.executable, __file__, "--port", str(port), "--probe",
                                                stdin=asyncio.subprocess.PIPE, stdout=asyncio.subprocess.PIPE)


async def probe_results(process):
    import json
    process.stdin.close()
    out, _ = await process.communicate()
    data = json.loads(out)
    return data["latencies"], data["failures"]


async def normal_requests(port, stop, latencies, failures):
    request = b"GET /nothing-here HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"
    while not stop.is_set():
        started = time.monotonic()
        try:
            reader, writer = await asyncio.wait_for(asyncio.open_connection("127.0.0.1", port), 5)
            writer.write(request)
            await writer.drain()
            line = await asyncio.wait_for(reader.readline(), 5)
            latencies.append((time.monotonic() - started) * 1000)
            if not line.startswith(b"HTTP/1.1 404"):
                failures.append(line.decode("latin-1").strip() or "no answer")
            writer.close()
        except (OSError, asyncio.TimeoutError) as e:
            failures.append(type(e).__name__)
        await asyncio.sleep(0.1)


def describe(name, results, count):
    cuts = [c for c, _ in results if c is not None]
    never = count - len(cuts)
    if cuts:
        print(f"{name}: {len(cuts)} of {count} cut, after min {min(cuts):.1f} s, median "
              f"{statistics.median(cuts):.1f} s, max {max(cuts):.1f} s; never cut: {never}")
    else:
        print(f"{name}: none of {count} cut; never cut: {never}")
    return cuts, never


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--heads", type=int, default=500)
    parser.add_argument("--bodies", type=int, default=50)
    parser.add_argument("--interval", type=float, default=1.0)
    parser.add_argument("--limit", type=float, default=40.0)
    parser.add_argument("--baseline", type=float, default=5.0)
    parser.add_argument("--probe", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()

    if args.baseline > 0:
        prober = await probe_process(args.port)
        await asyncio.sleep(args.baseline)
        alone, alone_failures = await probe_results(prober)
        if alone:
            print(f"normal requests alone ({args.baseline:g} s, the anchor): {len(alone)}, "
                  f"p50 {percentile(alone, 50):.1f} ms, p99 {percentile(alone, 99):.1f} ms, max {max(alone):.1f} ms; "
                  f"failed: {len(alone_failures)}")

    prober = await probe_process(args.port)
    body_head = (b"POST /streamdeck/events HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                 b"Content-Length: 1000\r\n\r\n")
    heads = [slow_sender(args.port, b"", HEAD, args.interval, args.limit) for _ in range(args.heads)]
    bodies = [slow_sender(args.port, body_head, b"x" * 1000, args.interval, args.limit) for _ in range(args.bodies)]
    results = await asyncio.gather(*heads, *bodies)
    latencies, failures = await probe_results(prober)

    head_results, body_results = results[: args.heads], results[args.heads :]
    head_cuts, head_never = describe(f"slow heads ({args.interval:g} s per byte)", head_results, args.heads)
    body_cuts, body_never = describe(f"slow bodies ({args.interval:g} s per byte)", body_results, args.bodies)
    answers = {}
    for _, first in body_results:
        answers[first or "(no answer)"] = answers.get(first or "(no answer)", 0) + 1
    print("slow bodies answered: " + ", ".join(f"{n}x {a}" for a, n in sorted(answers.items())))
    head_answers = sum(1 for _, first in head_results if first)
    print(f"slow heads answered before the cut: {head_answers} (they are cut without an answer)")
    ok = head_never == 0 and body_never == 0 and max(head_cuts + body_cuts, default=0) <= 30
    if latencies:
        p99 = percentile(latencies, 99)
        print(f"normal requests meanwhile: {len(latencies)}, p50 {percentile(latencies, 50):.1f} ms, "
              f"p99 {p99:.1f} ms, max {max(latencies):.1f} ms; failed: {len(failures)}"
              + (f" (first: {failures[0]})" if failures else ""))
        ok = ok and p99 < 50 and not failures
    else:
        print(f"normal requests meanwhile: none answered; failed: {len(failures)}")
        ok = False
    print("goal (every slow client cut within 30 s, normal p99 < 50 ms): " + ("met" if ok else "NOT met"))
    return 0 if ok else 1


if __name__ == "__main__":
    import sys
    if "--probe" in sys.argv:
        probe(int(sys.argv[sys.argv.index("--port") + 1]))
        raise SystemExit(0)
    raise SystemExit(asyncio.run(main()))
