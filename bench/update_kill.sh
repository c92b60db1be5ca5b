#!/usr/bin/env bash
# Kill trials of the self-update: the installs killed at random moments of
# each phase, and what the program's folder starts afterwards
# (bench/update_kill.py says how). Usage: bench/update_kill.sh <build folder> [trials]
set -euo pipefail
exec python3 "$(dirname "$0")/update_kill.py" "$@"
