#!/bin/sh
# Paints the program's icon, the START button's motif (a framed landscape with
# a round sun) on a square, for the desktop's menus and window lists:
#   icon/tessaly.svg        the drawing itself, a 192 x 192 view box
#   icon/tessaly-<N>.png    N x N RGBA for N = 16 22 24 32 48 64 128 256
# The PNGs are painted with ImageMagick's drawing primitives from the same
# shapes as the SVG, at eight times their size and scaled down, so edges stay
# smooth; the smallest sizes get a thicker frame so it does not vanish.
# Run it from anywhere; it writes next to itself. The output is the same on
# every run (no random numbers, no time stamps in the files).
set -eu

CONVERT=/usr/bin/convert
HERE=$(cd "$(dirname "$0")" && pwd)
OUT="$HERE/icon"
mkdir -p "$OUT"

ACCENT='rgb(70,99,158)'
ACCENT_HEX='#46639e'

# The shapes, on a 192 x 192 grid: frame, sky, sun, far hills, near meadow,
# the frame's bottom rail.
FRAME='10,22 182,170 20,20'
SKY='28,40 164,152'
SUN_X=128 SUN_Y=70 SUN_R=17
HILLS='28,132 72,80 104,114 119,99 164,140 164,152 28,152'
MEADOW='28,152 28,130 68,113 113,126 164,115 164,152'
RAIL='26,150 166,154'

# $1: size in pixels, a multiple of 24; $2: the frame's stroke on the 192 grid.
paint() {
    size=$1
    stroke=$2
    scale=$((size * 8))
    "$CONVERT" -size "${scale}x${scale}" xc:none \
        -fill white -stroke "$ACCENT" -strokewidth "$stroke" \
        -draw "scale $((size / 24)).0,$((size / 24)).0 roundrectangle $FRAME" \
        -stroke none \
        -draw "scale $((size / 24)).0,$((size / 24)).0 fill '#cfe0f4' rectangle $SKY
               fill '#f2a93b' circle $SUN_X,$SUN_Y $SUN_X,$((SUN_Y + SUN_R))
               fill '#8fa9cf' polygon $HILLS
               fill '#4f8a52' polygon $MEADOW
               fill '$ACCENT_HEX' rectangle $RAIL" \
        -filter Lanczos -resize "${size}x${size}" \
        -strip -define png:exclude-chunks=date,time \
        "PNG32:$OUT/tessaly-$size.png"
}

# Sizes that are not multiples of 24 are painted at the next one and scaled.
paint_any() {
    want=$1
    big=$((($1 + 23) / 24 * 24))
    paint "$big" "$2"
    if [ "$big" -ne "$want" ]; then
        "$CONVERT" "$OUT/tessaly-$big.png" -filter Lanczos -resize "${want}x${want}" \
            -strip -define png:exclude-chunks=date,time "PNG32:$OUT/tessaly-$want.png"
        rm -f "$OUT/tessaly-$big.png"
    fi
}

paint_any 16 24
paint_any 22 20
paint 24 20
paint_any 32 16
paint 48 12
paint_any 64 12
paint_any 128 10
paint_any 256 10

cat >"$OUT/tessaly.svg" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="192" height="192" viewBox="0 0 192 192">
  <title>Tessaly</title>
  <rect x="10" y="22" width="172" height="148" rx="20" ry="20" fill="#ffffff" stroke="$ACCENT_HEX" stroke-width="10"/>
  <rect x="28" y="40" width="136" height="112" fill="#cfe0f4"/>
  <circle cx="$SUN_X" cy="$SUN_Y" r="$SUN_R" fill="#f2a93b"/>
  <polygon points="$(echo "$HILLS" | tr ' ' '\n' | paste -sd' ')" fill="#8fa9cf"/>
  <polygon points="$(echo "$MEADOW" | tr ' ' '\n' | paste -sd' ')" fill="#4f8a52"/>
  <rect x="26" y="150" width="140" height="4" fill="$ACCENT_HEX"/>
</svg>
EOF
