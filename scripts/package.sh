#!/usr/bin/env bash
# Builds the Debian packages in build-package/ with Debian's hardening flags and
# CPack, and prints their paths, one a line: the window's
# (build-package/package/tessaly_<version>_amd64.deb), then the console
# program's (tessaly-cli_<version>_amd64.deb), which the first depends on.
# Installs what is missing first: the build packages, and dpkg-dev and file,
# with which CPack computes the library dependencies (dpkg-shlibdeps).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh dpkg-dev file >&2
umask 022
dir=build-package

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr -DTESSALY_DEB_PACKAGE=ON -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >&2
cmake --build "$dir" --target tessaly tessaly-cli --parallel "$(nproc)" >&2
rm -rf "$dir/package"
(cd "$dir" && cpack -G DEB >&2)
ls "$PWD/$dir"/package/tessaly_*.deb
ls "$PWD/$dir"/package/tessaly-cli_*.deb
