#!/usr/bin/env bash
# Installs the Debian 12 packages Tessaly needs, when they are missing. Runs as
# root, or through sudo.
#
#   scripts/setup.sh              what building and running the program need
#   scripts/setup.sh --test       that, plus the tools of the tests: a virtual X
#                                 display and a driver for it, the sanitizers' and
#                                 fuzzers' clang, and the package checkers
#
# Any further arguments are more package names to install.
set -euo pipefail

packages=(
    g++ cmake make ninja-build pkg-config
    qt6-base-dev libgl-dev
    imagemagick fontconfig fonts-liberation fonts-wine icc-profiles-free
)
if [ "${1:-}" = "--test" ]; then
    shift
    packages+=(
        xvfb xauth xdotool x11-apps procps util-linux   # the installed program driven on a virtual display
        clang libclang-rt-14-dev                        # the fuzz targets: clang and its libFuzzer
        dpkg-dev fakeroot file gzip                     # building the package (dpkg-shlibdeps, dpkg-buildflags)
        desktop-file-utils appstream lintian            # checking the package
        mount dosfstools exfatprogs exfat-fuse          # case-insensitive FAT and exFAT images, mounted as root
        liblcms2-utils libgs-common                     # a CMYK photo with a real press profile, made by jpgicc
        parallel                                        # tessaly-cli's shares run side by side, as users run them
        python3-pil                                     # a second decoder that plays animations frame by frame
        libheif-examples libavif-bin colord-data        # HEIC and AVIF decoders that keep a photo's profile; RGB profiles
    )
fi
packages+=("$@")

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
