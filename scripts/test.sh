#!/usr/bin/env bash
# Runs every test: the Linux build's CTest suite, then the Windows services'
# tests under wine when the cross-build exists.
set -euo pipefail
dev_dir=${1:-build/dev}
win_dir=${2:-build/windows}
ctest --test-dir "$dev_dir" --output-on-failure -j "$(nproc)" --timeout 300
if [ -f "$win_dir/build.ninja" ] && [ -x scripts/wine-tests.sh ]; then
    scripts/wine-tests.sh "$win_dir"
fi
