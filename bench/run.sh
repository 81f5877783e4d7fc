#!/usr/bin/env bash
# Builds the benchmark in build-bench/ and runs it on material it makes in a
# temporary folder; prints a table of ratios and their targets. Options go to
# tessaly_bench (--pairs N, --large-passes N, --large-batch N, --poll-pairs N,
# --folder-rounds N, --photos N, --files N, --preview-rounds N,
# --only web, --only preview-during);
# TESSALY_BENCH_WORK keeps the material in a folder of your choice between runs.
# Then bench/cli.sh adds the rows of tessaly-cli (against the same command
# lines run at once by GNU parallel, and four shares against one process).
set -euo pipefail
cd "$(dirname "$0")/.."
# Only the table goes to the standard output; installing, building and the
# progress of the run go to the error output.
scripts/setup.sh >&2
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >&2
cmake --build build-bench --target tessaly_bench tessaly-cli >&2

work=${TESSALY_BENCH_WORK:-}
if [ -z "$work" ]; then
    work=$(mktemp -d "${TMPDIR:-/tmp}/tessaly-bench.XXXXXX")
    trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"
# A screen of 1920 x 1080, where the window has its whole size.
export QT_QPA_PLATFORM="offscreen:configfile=$PWD/tests/screens/fullhd.json"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$work/runtime}
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
status=0
build-bench/bin/tessaly_bench --work "$work" "$@" || status=$?
# One stage alone (--only) leaves out the rows of tessaly-cli too.
case " $* " in
*" --only "*) ;;
*) bench/cli.sh build-bench "$work" || status=1 ;;
esac
exit $status
