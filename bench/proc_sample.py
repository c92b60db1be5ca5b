#!/usr/bin/env python3
"""CPU time and memory of a program and its web process, from /proc, for
bench/http.sh.

  proc_sample.py <pid>                 prints one sample as JSON
  proc_sample.py <pid> <before.json> <after.json> <seconds>
                                       prints what changed between two samples

A sample holds, in clock ticks, the CPU time of every thread of <pid> (by
thread id, with its name; the UI thread is the one whose id is <pid>) and of
every descendant process, and the resident set size of each process in KiB.
"""
import json
import os
import sys


def ticks(stat_text):
    # Fields after the command name, which is in parentheses and may hold
    # spaces: utime and stime are the 14th and 15th fields of the line.
    fields = stat_text[stat_text.rindex(")") + 2:].split()
    return int(fields[11]) + int(fields[12])


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def rss_kib(pid):
    for line in read(f"/proc/{pid}/status").splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def children(pid):
    out = []
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            out += [int(c) for c in read(f"/proc/{pid}/task/{task}/children").split()]
        except OSError:
            pass
    return out


def sample(pid):
    threads = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            threads[tid] = {"name": read(f"/proc/{pid}/task/{tid}/comm").strip(),
                            "ticks": ticks(read(f"/proc/{pid}/task/{tid}/stat"))}
        except OSError:
            pass
    processes = {}
    todo = [pid]
    while todo:
        p = todo.pop()
        try:
            processes[str(p)] = {"name": read(f"/proc/{p}/comm").strip(), "ticks": ticks(read(f"/proc/{p}/stat")),
                                 "rss_kib": rss_kib(p)}
            todo += children(p)
        except OSError:
            pass
    return {"pid": str(pid), "threads": threads, "processes": processes}


def compare(before, after, seconds):
    hz = os.sysconf("SC_CLK_TCK")
    pid = after["pid"]

    def share(a, b):
        return 100.0 * (b - a) / hz / seconds

    out = {"seconds": seconds}
    ui = after["threads"].get(pid)
    out["ui_thread_cpu_percent"] = share(before["threads"].get(pid, {"ticks": 0})["ticks"], ui["ticks"]) if ui else None
    busiest = []
    for tid, t in after["threads"].items():
        a = before["threads"].get(tid, {"ticks": 0})["ticks"]
        busiest.append((share(a, t["ticks"]), t["name"] + (" (UI)" if tid == pid else "")))
    busiest.sort(reverse=True)
    out["threads"] = [{"name": n, "cpu_percent": round(c, 1)} for c, n in busiest[:6] if c > 0]
    out["processes"] = []
    for p, info in after["processes"].items():
        b = before["processes"].get(p)
        out["processes"].append({
            "name": info["name"] + (" (program)" if p == pid else ""),
            "cpu_percent": round(share(b["ticks"] if b else 0, info["ticks"]), 1),
            "rss_mib_before": round(b["rss_kib"] / 1024, 1) if b else None,
            "rss_mib_after": round(info["rss_kib"] / 1024, 1),
        })
    return out


def main():
    if len(sys.argv) == 2:
        print(json.dumps(sample(int(sys.argv[1]))))
    else:
        before = json.load(open(sys.argv[2]))
        after = json.load(open(sys.argv[3]))
        print(json.dumps(compare(before, after, float(sys.argv[4]))))


if __name__ == "__main__":
    main()
