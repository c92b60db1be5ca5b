#!/usr/bin/env bash
# Runs every test: the unit and integration tests under the sanitizers, the
# Windows services' tests and the Windows installer under wine, each fuzz
# target briefly over its corpus, then the Linux build's whole CTest suite
# (its closing lines are the summary).
set -euo pipefail
dev_dir=${1:-build/dev}
win_dir=${2:-build/windows}
asan_dir=${3:-build/asan}
fuzz_dir=${4:-build/fuzz}
if [ -x "$asan_dir/tests/unit_tests" ]; then
    export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
    for program in unit_tests integration_tests; do
        echo "== $program under AddressSanitizer and UndefinedBehaviorSanitizer"
        "$asan_dir/tests/$program" --gtest_brief=1
    done
    unset ASAN_OPTIONS UBSAN_OPTIONS
fi
if [ -f "$win_dir/build.ninja" ] && [ -x scripts/wine-tests.sh ]; then
    scripts/wine-tests.sh "$win_dir"
fi
# The Windows installer: install, start, uninstall and update under wine.
if [ -f "$win_dir/build.ninja" ] && [ -x scripts/wine-installer-tests.sh ]; then
    echo "== the Windows installer under wine"
    timeout 900 scripts/wine-installer-tests.sh "$win_dir" "$dev_dir/_up_/streamdeck"
fi
if [ -f "$fuzz_dir/build.ninja" ]; then
    echo "== fuzz targets, ${FUZZ_SECONDS:-15} s each"
    scripts/fuzz.sh "$fuzz_dir" --seconds "${FUZZ_SECONDS:-15}"
fi
ctest --test-dir "$dev_dir" --output-on-failure -j "$(nproc)" --timeout 300
