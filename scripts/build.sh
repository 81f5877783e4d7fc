#!/usr/bin/env bash
# Configures and builds Tessaly in build/ (or the folder given as $1, with the
# CMake options that follow).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$dir" --parallel "$(nproc)"
