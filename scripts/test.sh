#!/usr/bin/env bash
# Runs the development build's CTest suite: every test when called alone
# (make test), or those that the extra CTest arguments choose, for example
# `-L '^(unit|integration)$'` (make quick). The suite holds the end-to-end,
# plug-in, wine and sanitizer tests too when the build was configured with
# their folders (the Makefile does); its closing lines are the summary.
set -euo pipefail
dev_dir=${1:-build/dev}
shift || true
ctest --test-dir "$dev_dir" --output-on-failure -j "$(nproc)" --timeout 300 "$@"
