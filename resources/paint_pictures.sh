#!/bin/sh
# Paints the two pictures stored with the main window, using ImageMagick's
# drawing primitives only:
#   sample.jpg  600 x 362 greyscale photograph of a modern house beside a pond,
#               shown behind the 3 x 3 placement grid
#   start.png   48 x 48 RGBA picture on the START button: a framed landscape
#               with a round sun
# Run it from anywhere; it writes next to itself. The output is the same on
# every run (no random numbers, no time stamps in the files).
set -eu

CONVERT=/usr/bin/convert
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT INT TERM

# ---------------------------------------------------------------- sample.jpg
W=600
H=362
GROUND=222   # where the lawn meets the distant trees
BASE=238     # the house stands on this line; the water mirrors about it

# Distant tree line: overlapping round crowns whose heights follow two slow
# waves, so the line looks irregular yet never changes between runs.
treeline=$(awk -v w="$W" -v g="$GROUND" 'BEGIN {
    for (x = -10; x <= w + 10; x += 9) {
        r = 13 + 5 * sin(x / 23.0) + 3 * sin(x / 7.3);
        cy = g - 14 - 10 * sin(x / 61.0) - 4 * cos(x / 17.0);
        printf "ellipse %d,%d %d,%d 0,360 ", x, cy, r, r + 4;
    }
    printf "rectangle 0,%d %d,%d", g - 16, w, g;
}')
# A second, closer row, darker and a bit taller, only at the sides.
treeline2=$(awk -v w="$W" -v g="$GROUND" 'BEGIN {
    for (x = -6; x <= w + 6; x += 11) {
        if (x > 130 && x < 500) continue;
        r = 15 + 6 * sin(x / 13.0);
        cy = g - 18 - 14 * cos(x / 41.0);
        printf "ellipse %d,%d %d,%d 0,360 ", x, cy, r, r + 6;
    }
}')

# Sky, trees and lawn.
"$CONVERT" -size "${W}x${H}" gradient:'#b6c0cb-#eef0f2' \
    -fill '#9aa59c' -draw "$treeline" \
    -fill '#7e8a80' -draw "$treeline2" \
    -fill '#b9c2b0' -draw "rectangle 0,$GROUND $W,$H" \
    "$WORK/land.png"

# The house: a long ground floor and an upper box that reaches out past it
# on the right, flat roof slabs, tall dark glazing.
"$CONVERT" "$WORK/land.png" \
    -fill '#d8d8d4' -draw "rectangle 150,160 392,$BASE" \
    -fill '#4a4e52' -draw "rectangle 162,172 250,232" \
    -fill '#3e4246' -draw "rectangle 262,172 380,232" \
    -stroke '#8c9094' -strokewidth 2 \
    -draw "line 206,172 206,232 line 300,172 300,232 line 340,172 340,232" \
    -stroke none \
    -fill '#6d7174' -draw "rectangle 140,150 402,160" \
    -fill '#f2f2ef' -draw "rectangle 214,92 476,150" \
    -fill '#45494d' -draw "rectangle 226,104 330,140" \
    -fill '#3a3e42' -draw "rectangle 342,104 464,140" \
    -stroke '#9a9ea2' -strokewidth 2 \
    -draw "line 278,104 278,140 line 403,104 403,140" \
    -stroke none \
    -fill '#5d6164' -draw "rectangle 204,84 486,92" \
    -fill 'rgba(255,255,255,0.13)' \
    -draw "polygon 226,140 262,104 292,104 256,140" \
    -draw "polygon 342,140 378,104 396,104 360,140" \
    -draw "polygon 162,232 212,172 240,172 190,232" \
    -draw "polygon 262,232 312,172 334,172 284,232" \
    -fill 'rgba(0,0,0,0.10)' -draw "rectangle 150,160 392,166" \
    -fill '#8a8e90' -draw "rectangle 402,150 476,154" \
    -fill '#a8aca8' -draw "rectangle 140,$BASE 410,$((BASE + 4))" \
    "$WORK/house.png"

# Bushes along the front of the house and a tree on each side.
"$CONVERT" "$WORK/house.png" \
    -fill '#6f7a6c' \
    -draw "ellipse 160,236 22,12 0,360 ellipse 186,238 18,10 0,360" \
    -draw "ellipse 396,236 20,11 0,360 ellipse 418,238 14,8 0,360" \
    -fill '#5c5048' -draw "rectangle 96,170 101,$((BASE + 2))" \
    -fill '#6a7668' \
    -draw "ellipse 98,150 34,46 0,360 ellipse 84,176 24,26 0,360 ellipse 114,172 26,28 0,360" \
    -fill '#5c5048' -draw "rectangle 531,180 535,$((BASE + 4))" \
    -fill '#727e70' \
    -draw "ellipse 533,164 28,38 0,360 ellipse 520,186 20,20 0,360 ellipse 548,184 20,22 0,360" \
    "$WORK/scene.png"

# The pond: its outline, a slightly lower bank around it, and the mirrored
# scene above the water line, faded into the water's own grey.
POND="ellipse 300,340 330,80 0,360"
REFL_H=$((H - BASE))
"$CONVERT" -size "${W}x${H}" xc:black -fill white -draw "$POND" \
    -blur 0x1 "$WORK/pond_mask.png"
"$CONVERT" "$WORK/scene.png" -crop "${W}x${REFL_H}+0+$((BASE - REFL_H))" +repage \
    -flip \
    \( +clone -fill '#8d98a2' -colorize 100 \) \
    -compose blend -define compose:args=62,38 -composite \
    -blur 0x1.2 \
    -fill 'rgba(222,228,234,0.45)' \
    -draw "rectangle 40,40 230,40 rectangle 330,58 540,58" \
    -draw "rectangle 90,82 260,82 rectangle 360,96 520,96 rectangle 150,112 400,112" \
    -repage "${W}x${H}+0+$BASE" -background none -flatten \
    "$WORK/reflection.png"
"$CONVERT" "$WORK/scene.png" \
    -fill '#a3ad9b' -draw "ellipse 300,338 338,84 0,360" \
    "$WORK/reflection.png" \
    "$WORK/pond_mask.png" -composite \
    -fill '#66705f' \
    -draw "ellipse 20,352 40,22 0,360 ellipse 60,360 30,16 0,360" \
    -draw "ellipse 590,350 44,26 0,360 ellipse 548,360 30,14 0,360" \
    -colorspace Gray -strip -interlace none -sampling-factor 1x1 \
    -quality 85 "$HERE/sample.jpg"

# ----------------------------------------------------------------- start.png
# Painted four times larger and scaled down, so that edges stay smooth.
ACCENT='rgb(70,99,158)'
"$CONVERT" -size 192x192 xc:none \
    -fill white -stroke "$ACCENT" -strokewidth 12 \
    -draw "roundrectangle 14,26 178,166 18,18" \
    -stroke none \
    -fill '#cfe0f4' -draw "rectangle 32,44 160,148" \
    -fill '#f2a93b' -draw "circle 126,72 126,88" \
    -fill '#8fa9cf' -draw "polygon 32,130 74,80 104,112 118,98 160,138 160,148 32,148" \
    -fill '#4f8a52' -draw "polygon 32,148 32,128 70,112 112,124 160,114 160,148" \
    -fill "$ACCENT" -draw "rectangle 30,146 162,150" \
    -filter Lanczos -resize 48x48 \
    -strip -define png:exclude-chunks=date,time \
    "PNG32:$HERE/start.png"
