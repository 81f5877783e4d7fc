#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz and runs each for the given
# number of seconds (60 when none is given). Each target starts from a copy of
# its seed corpus kept in build-fuzz/corpus/<target>, which grows there from run
# to run; the committed seeds are never written to. Any crash, hang, leak,
# sanitizer report or failed check fails the script; the input that caused it
# is left in build-fuzz/artifacts/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
root=$PWD
build=$root/build-fuzz
targets=(fuzz_profilefile fuzz_commandline fuzz_orientation fuzz_pictureprobe)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DTESSALY_FUZZ=ON -DTESSALY_SANITIZE=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"

# The settings file target writes a file at every input; on a memory file
# system that costs no disk syncs.
scratch_parent=${TMPDIR:-/tmp}
if [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch_parent=/dev/shm; fi
scratch=$(mktemp -d "$scratch_parent/tessaly-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

status=0
for target in "${targets[@]}"; do
    corpus=$build/corpus/$target
    artifacts=$build/artifacts/$target
    mkdir -p "$corpus" "$artifacts"
    rm -f "$artifacts"/*.log
    cp "fuzz/corpus/$target"/* "$corpus"/
    # Inputs that once failed are run first, one by one.
    regressions=()
    if [ -d "fuzz/regressions/$target" ]; then
        mapfile -t regressions < <(find "fuzz/regressions/$target" -type f | sort)
    fi
    echo "== $target: ${seconds} s"
    if ! (
        cd "$scratch"
        if ((${#regressions[@]})); then
            TMPDIR=$scratch "$build/bin/$target" -artifact_prefix="$artifacts/" \
                "${regressions[@]/#/$root/}" 2>"$artifacts/regressions.log"
        fi
        TMPDIR=$scratch "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -max_len=4096 \
            -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" \
            2>"$artifacts/fuzz.log"
    ); then
        status=1
        echo "$target FAILED:"
        tail -n 60 "$artifacts/regressions.log" "$artifacts/fuzz.log" 2>/dev/null || true
        ls -l "$artifacts"
        continue
    fi
    grep -E '^#[0-9]+[[:space:]]+DONE|^stat::number_of_executed_units' "$artifacts/fuzz.log" || true
done
exit "$status"
