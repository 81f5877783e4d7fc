#!/usr/bin/env bash
# Checks that the folders include only down their stack, installs what is
# missing, builds, and runs every test: first the normal build
# (run as root, also once more as an unprivileged user), then the same tests
# built with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan, then
# a short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/include-arrows.sh
scripts/setup.sh --test
scripts/build.sh build
ctest --test-dir build --output-on-failure --timeout 600

# Root reads and writes whatever the permissions say, so the tests of
# unreadable and read-only files and folders skip those rows when run as root.
# Run as root, the suite runs once more as an unprivileged user
# (tessaly-test, made when missing) with a home and a temporary folder of its
# own; any failure fails the script. The user runs the tests built above, from a
# copy of the CTest files in a folder it can write; when it cannot reach the
# build, it runs a build of a copy of the sources made where it can. The two
# long tests of what the image tools make of every kind of picture are left
# out of that run: they read the test pictures and write only in folders of
# their own, so who runs them changes nothing, and they take minutes.
if [ "$(id -u)" -eq 0 ]; then
    user=tessaly-test
    if ! id -u "$user" >/dev/null 2>&1; then
        useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user" ||
            user=nobody
    fi
    uid=$(id -u "$user")
    gid=$(id -g "$user")
    as_user() { setpriv --reuid="$uid" --regid="$gid" --clear-groups "$@"; }

    scratch=$(mktemp -d "${TMPDIR:-/tmp}/tessaly-unprivileged.XXXXXX")
    trap 'rm -rf "$scratch"' EXIT
    chmod 755 "$scratch"
    tests_build=$PWD/build
    if ! as_user test -x "$tests_build/bin/tessaly" -a -r "$tests_build/tests/CTestTestfile.cmake"; then
        echo "== $user cannot reach $tests_build: building a copy of the sources in $scratch/tree"
        mkdir "$scratch/tree"
        tar -cf - --exclude='./build*' --exclude=./.git . | tar -xf - -C "$scratch/tree"
        (umask 022 && cd "$scratch/tree" && scripts/build.sh build >/dev/null)
        tests_build=$scratch/tree/build
    fi
    mkdir -p "$scratch/ctest" "$scratch/home" "$scratch/tmp" "$scratch/runtime"
    (cd "$tests_build" && find . -name CTestTestfile.cmake -exec cp --parents {} "$scratch/ctest/" \;)
    chown -R "$uid:$gid" "$scratch/ctest" "$scratch/home" "$scratch/tmp" "$scratch/runtime"
    chmod 700 "$scratch/runtime"
    echo "== The tests again as $user"
    as_user env HOME="$scratch/home" TMPDIR="$scratch/tmp" XDG_RUNTIME_DIR="$scratch/runtime" \
        USER="$user" LOGNAME="$user" ctest --test-dir "$scratch/ctest" --output-on-failure --timeout 600 \
        -E '^(tst_pictureforms|tst_bigpictures)$'
    rm -rf "$scratch"
    trap - EXIT
fi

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
