#!/usr/bin/env bash
# Installs what building and running need (only what is missing), builds, and
# starts Tessaly from the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build
exec build/bin/tessaly
