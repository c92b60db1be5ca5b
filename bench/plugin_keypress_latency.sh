#!/usr/bin/env bash
# Latency of a Stream Deck key press the whole way a streamer's goes: from a
# fake Stream Deck's keyDown through the plug-in (<build>/_up_/streamdeck)
# and the program to the page's "streamdeck:event" handler. 1,000 presses
# (COUNT) at 20 per second (RATE); prints p50, p90 and p99 in ms.
#
#   bench/plugin_keypress_latency.sh <build folder>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
SENDER=plugin RATE=${RATE:-20} exec bash "$root/bench/keypress_latency.sh" "$@"
