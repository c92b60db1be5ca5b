#!/usr/bin/env bash
# Recovery of the window's page through the real program under Xvfb
# (bench/recovery_probe.py does the measuring):
#  1. the web process killed (SIGKILL) KILLS times (default 20): from the
#     kill until a key press posted to /streamdeck/events reaches the page
#     that was loaded again (presses go every 20 ms from the kill on, over
#     one kept-alive connection through every round, as the plug-in keeps
#     one); each time with the program's open descriptors then, the
#     median, and the program's resident memory and open descriptors
#     before the first kill and after the last. F5 after each round clears
#     the count of ends (three within a minute would show the notice
#     instead).
#     The first sample waits for WebKit's memory-pressure monitor in the
#     program, which opens seven files (/proc/meminfo, /proc/zoneinfo, the
#     cgroup's memory files) once, about 5 s after the first web process
#     starts, and keeps them. Measured over 50 kills: 40 descriptors
#     before, 40 after (each kill replaces the web process's two sockets,
#     eventfd and pidfd). A new connection per round would show the
#     server's workers instead: each worker's event loop opens three
#     descriptors (epoll, eventfd, timerfd) when it is handed its first
#     connection and keeps them (docs/local-endpoint.md): 3 more per round
#     until every worker has had one.
#  2. the page's server stopped, the page reloaded, and the server started
#     again TRIALS times (default 3) at growing moments: from the start of
#     the server until the page has loaded, beside the retry pause that was
#     current (goal: at most that pause plus 1 s).
#
# SHOW_FDS=1 lists the descriptors left open at the end, with "+" on those
# that were not open (or were open as something else) before the first kill.
#
#   bench/recovery.sh <build folder>      (the program is <build>/tarnwick)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib/bench.sh
source "$root/bench/lib/bench.sh"
build=${1:?usage: bench/recovery.sh <build folder>}
program=$build/tarnwick
bench_need_program "$program"
bench_need Xvfb python3 xdotool dbus-daemon

bench_start_work

desktop_start_xvfb "$work" || exit 1
desktop_start_bus "$work" || exit 1
desktop_home "$work/home"
env "${desktop_home_env[@]}" python3 "$root/bench/recovery_probe.py" --program "$program" \
    --pages "$root/tests/e2e/pages" --page-server "$root/tests/e2e/page_server.py" --work "$work" \
    --kills "${KILLS:-20}" --trials "${TRIALS:-3}"
