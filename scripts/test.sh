#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: first the normal build,
# then the same tests built with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-asan, then a short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --test
scripts/build.sh build
ctest --test-dir build --output-on-failure --timeout 600

# Sanitizers. Reports go to files, so that one written by a child process (a
# stand-in tool started by a test) fails the run as well as one written by a
# test itself; leak checking is on.
scripts/build.sh build-asan -DTESSALY_SANITIZE=ON
reports=$PWD/build-asan/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
asan_status=0
ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:log_path=$reports/asan \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan \
    ctest --test-dir build-asan --output-on-failure --timeout 600 || asan_status=$?
if compgen -G "$reports/*" >/dev/null; then
    for report in "$reports"/*; do
        echo "==== sanitizer report $report"
        cat "$report"
    done
    asan_status=1
fi
if ((asan_status)); then
    echo "The sanitizer build failed."
    exit 1
fi

scripts/check-package.sh

fuzz/run.sh 60
