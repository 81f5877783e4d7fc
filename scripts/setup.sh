#!/usr/bin/env bash
# Installs the Debian 12 packages Tessaly needs to build, run and test, when
# they are missing. Runs as root, or through sudo.
set -euo pipefail

packages=(
    g++ cmake make ninja-build pkg-config
    qt6-base-dev libgl-dev
    imagemagick fontconfig fonts-liberation fonts-wine
    xvfb xauth xdotool x11-apps procps
    clang libclang-rt-14-dev    # the fuzz targets: clang and its libFuzzer
    "$@"
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
