#!/usr/bin/env python3
"""Kill trials of the Linux self-update (bench/update_kill.sh runs this).

The update probe (tests/support/update_probe.cpp: the updater's own check,
download, verification, folder install, sweep and restart, without a
window) is copied into a program folder as version 2.2.0 and updates it to
2.3.0 from a local release server (an archive of about 24 MiB). One
uninterrupted install first times its phases; then each trial starts a
fresh folder, kills the probe with SIGKILL at a random moment inside the
phase it aims at, waits for what it left running to end, and starts the
folder's program once more ("the next start", which sweeps). Each trial is
counted under the phase the probe had reached when it died (its last
line), with what that next start ran (the old version, the new one, or
neither: the folder did not start) and how many folders the install left
beside the program's folder after it.

The swap itself is one renameat2(RENAME_EXCHANGE) of well under a
millisecond, which a kill at a random moment all but never meets; the
trials aimed at the swap therefore run the probe under the shim of the
tests (tests/support/no_exchange_shim.c), as on a file system without the
exchange: the two-rename swap, its window between the renames widened to
300 ms, so those kills land between the renames, where the program's path
is missing.

  update_kill.py <build folder> [trials]   (default 100, spread over the phases)
"""
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.path.abspath(sys.argv[1])
trials = int(sys.argv[2]) if len(sys.argv) > 2 else 100
probe = os.path.join(build, "tests", "update_probe")
shim = os.path.join(build, "tests", "libno_exchange_shim.so")
if not os.access(probe, os.X_OK) or not os.path.exists(shim):
    subprocess.run(["cmake", "--build", build, "--target", "update_probe", "no_exchange_shim"], check=True,
                   stdout=subprocess.DEVNULL)
SHIM_PAUSE_MS = 300
work = os.path.join(build, "bench-update-kill")
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)

PHASES = ["download", "verification", "extraction", "swap", "restart"]
MARKERS = [("phase download", "download"), ("phase verify", "verification"),
           ("extracting the update", "extraction"), ("putting the new version in place", "swap"),
           ("phase restart", "restart")]


def make_folder(path, version, filler=None):
    os.makedirs(os.path.join(path, "_up_"))
    os.makedirs(os.path.join(path, "web-extension"))
    shutil.copy2(probe, os.path.join(path, "tarnwick"))
    with open(os.path.join(path, "_up_", "version.txt"), "w") as f:
        f.write(version)
    with open(os.path.join(path, "web-extension", "libtarnwick-web.so"), "w") as f:
        f.write("module")
    if filler:
        with open(os.path.join(path, "_up_", "filler.bin"), "wb") as f:
            f.write(filler)


server = None
try:
    subprocess.run(["minisign", "-G", "-W", "-p", f"{work}/key.pub", "-s", f"{work}/key.key"], check=True,
                   stdout=subprocess.DEVNULL)
    pubkey = subprocess.run(["base64", "-w0", f"{work}/key.pub"], check=True, capture_output=True,
                            text=True).stdout
    routes = f"{work}/routes.json"
    with open(routes, "w") as f:
        json.dump({}, f)
    server = subprocess.Popen(["python3", f"{root}/tests/support/release_server.py", "--routes", routes,
                               "--log", "/dev/null", "--ports", f"{work}/port.json"],
                              stderr=subprocess.DEVNULL)
    for _ in range(200):
        if os.path.exists(f"{work}/port.json"):
            break
        time.sleep(0.05)
    port = json.load(open(f"{work}/port.json"))["port"]
    base = f"http://127.0.0.1:{port}"
    stage = f"{work}/stage"
    make_folder(stage, "2.3.0", random.randbytes(24 << 20))
    subprocess.run([f"{root}/scripts/dist.sh", "--folder", stage, "--version", "2.3.0", "--notes", "kill trials",
                    "--url", f"{base}/tarnwick-2.3.0.zip", "--key", f"{work}/key.key", "--out", f"{work}/dist"],
                   check=True, stdout=subprocess.DEVNULL)
    with open(routes + ".partial", "w") as f:
        json.dump({"/tarnwick/latest.json": {"file": f"{work}/dist/latest.json"},
                   "/tarnwick-2.3.0.zip": {"file": f"{work}/dist/tarnwick-2.3.0-linux-x86_64.zip"}}, f)
    os.replace(routes + ".partial", routes)
    env = dict(os.environ, TARNWICK_UPDATE_ENDPOINT=f"{base}/tarnwick/latest.json", TARNWICK_UPDATE_PUBKEY=pubkey)

    def running_in(folder):
        """Processes whose program lies under folder (the probe, its swap watcher, a restarted copy)."""
        found = []
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                if os.readlink(f"/proc/{pid}/exe").startswith(folder + "/"):
                    found.append(int(pid))
            except OSError:
                pass
        return found

    def settle(folder):
        for _ in range(400):
            if not running_in(folder):
                return
            time.sleep(0.025)

    def lines_of(err):
        out = []
        for line in open(err, errors="replace"):
            ms, _, text = line.strip().partition(" ")
            if ms.isdigit():
                out.append((int(ms), text))
        return out

    def reached(lines):
        phase = "check"
        for _, text in lines:
            for marker, name in MARKERS:
                if marker in text:
                    phase = name
        return phase

    def trial(n, delay, two_renames=False):
        apps = f"{work}/apps-{n}"
        shutil.rmtree(apps, ignore_errors=True)
        make_folder(f"{apps}/tarnwick", "2.2.0")
        err = f"{apps}.err"
        with open(err, "w") as errors:
            run_env = env
            if two_renames:
                run_env = dict(env, LD_PRELOAD=shim, TARNWICK_SHIM_PAUSE_MS=str(SHIM_PAUSE_MS))
            process = subprocess.Popen([f"{apps}/tarnwick/tarnwick"], env=run_env, stderr=errors,
                                       stdout=subprocess.DEVNULL)
            if delay is None:
                process.wait(timeout=120)
            else:
                time.sleep(delay)
                process.send_signal(signal.SIGKILL)
                process.wait()
        settle(apps)
        lines = lines_of(err)
        started = "neither"
        try:
            after = subprocess.run([f"{apps}/tarnwick/tarnwick"], capture_output=True, text=True, timeout=60).stderr
            if " start 2.2.0" in after:
                started = "old"
            elif " start 2.3.0" in after:
                started = "new"
        except OSError:
            pass
        settle(apps)
        left = [name for name in os.listdir(apps) if name != "tarnwick"]
        shutil.rmtree(apps, ignore_errors=True)
        if not os.environ.get("KEEP"): os.remove(err)
        return lines, reached(lines), started, left

    def phase_windows(lines):
        """Each phase's start and end in seconds, from the probe's own lines (the
        restarted copy's lines, which come after "exit", are not its)."""
        times = {}
        end = None
        for ms, text in lines:
            if text.startswith("exit"):
                end = ms / 1000
                break
            for marker, name in MARKERS:
                if marker in text and name not in times:
                    times[name] = ms / 1000
        windows = {}
        for i, name in enumerate(PHASES):
            upper = times[PHASES[i + 1]] if i + 1 < len(PHASES) else end
            windows[name] = (times[name], max(upper, times[name] + 0.001))
        return windows

    # The phases' windows, from installs that nobody kills: one with the
    # exchange, one with the widened two-rename swap.
    calibration = {}
    for two_renames in (False, True):
        lines, _, started, left = trial(0, None, two_renames)
        assert started == "new" and not left, (started, left, lines)
        calibration[two_renames] = phase_windows(lines)
        print(f"phases of an install nobody kills{', two renames' if two_renames else ''} (ms from its start): " +
              ", ".join(f"{name} {a * 1000:.0f}-{b * 1000:.0f}" for name, (a, b) in calibration[two_renames].items()))

    results = {}
    for n in range(trials):
        aim = PHASES[n % len(PHASES)]
        two_renames = aim == "swap"
        low, high = calibration[two_renames][aim]
        _, phase, started, left = trial(n + 1, random.uniform(low, high), two_renames)
        row = results.setdefault(phase, {"old": 0, "new": 0, "neither": 0, "left": 0, "trials": 0})
        row[started] += 1
        row["left"] += len(left)
        row["trials"] += 1
        if started == "neither" or left:
            print(f"trial {n + 1} (killed in {phase}): started {started}, left {left}")

    print(f"{trials} installs killed with SIGKILL at a random moment of the phase aimed at (those aimed at the")
    print(f"swap with two renames and {SHIM_PAUSE_MS} ms between them);")
    print("counted under the phase the probe had reached when it died:")
    print(f"{'phase':14s}{'trials':>8s}{'old':>6s}{'new':>6s}{'neither':>9s}{'folders left':>14s}")
    total = {"old": 0, "new": 0, "neither": 0, "left": 0, "trials": 0}
    for phase in ["check"] + PHASES:
        row = results.get(phase)
        if not row:
            continue
        for key in total:
            total[key] += row[key]
        print(f"{phase:14s}{row['trials']:8d}{row['old']:6d}{row['new']:6d}{row['neither']:9d}{row['left']:14d}")
    print(f"{'all':14s}{total['trials']:8d}{total['old']:6d}{total['new']:6d}{total['neither']:9d}{total['left']:14d}")
    print(f"goal: neither 0 and folders left 0; {'met' if total['neither'] == 0 and total['left'] == 0 else 'NOT met'}")
    sys.exit(0 if total["neither"] == 0 and total["left"] == 0 else 1)
finally:
    if server:
        server.terminate()
    if not os.environ.get("KEEP"): shutil.rmtree(work, ignore_errors=True)
