#!/usr/bin/env bash
# tessaly-cli against the same command lines run N at once by GNU parallel, and
# four shares of a quarter of the tools each against one process with all of
# them: wall time over the same photos, in alternating rounds. Prints rows of
# the benchmark's table (figure, measured, target, verdict).
#
# Usage: bench/cli.sh <build folder> <work folder> [photos] [rounds]
set -euo pipefail
build=$(cd "$1" && pwd)
work=$2
photos=${3:-144}
rounds=${4:-5}
bin=$build/bin
command -v parallel >/dev/null || { echo "tessaly-cli: GNU parallel is not installed (apt-get install parallel)" >&2; exit 0; }

cd "$work"
mkdir -p cli-photos
if [ "$(ls cli-photos | wc -l)" != "$photos" ]; then
    rm -rf cli-photos && mkdir cli-photos
    echo "making $photos photos of 2 MP for tessaly-cli" >&2
    seq 1 "$photos" | parallel --will-cite "$bin/convert" -size 1800x1200 plasma:fractal -seed {} -quality 90 \
        cli-photos/p{}.jpg
fi
printf '[Files]\nDestination=%s/cli-out\n[Watermark]\nWatermark=1\nText=Proof\nPosition=SouthEast\n' "$PWD" >cli-job.ini

# As many tools as the program runs here by itself, rounded down to four shares.
atOnce=$(nproc)
share=$(( atOnce / 4 > 0 ? atOnce / 4 : 1 ))
atOnce=$(( share * 4 ))

seconds() { local start=$EPOCHREALTIME; "$@" >/dev/null 2>&1; echo "$EPOCHREALTIME - $start" | bc -l; }
fresh() { rm -rf "$1" && mkdir "$1"; }
one() { fresh cli-out; seconds "$bin/tessaly-cli" --settings cli-job.ini --quiet --jobs "$atOnce" --all --origin cli-photos; }
shares() {
    fresh cli-out
    seconds parallel --will-cite -j 4 "$bin/tessaly-cli" --settings cli-job.ini --quiet --jobs "$share" --all \
        --origin cli-photos --shard {}/4 ::: 1 2 3 4
}
# The command lines the program gives these photos (the default strings),
# each output renamed into place as the program does.
lines() {
    fresh cli-lines
    seconds env MAGICK_CONFIGURE_PATH="$bin" MAGICK_THREAD_LIMIT=1 parallel --will-cite -j "$atOnce" \
        "$bin/convert {} -pointsize 100 -font Arial -fill 'rgba(0,0,0,0.4)' -gravity SouthEast -annotate +0+0 Proof" \
        "cli-lines/.{/} && mv -n cli-lines/.{/} cli-lines/{/}" ::: cli-photos/*.jpg
}

ratios_cli=() ratios_shares=()
for ((round = 0; round < rounds; ++round)); do
    if ((round % 2)); then a=$(lines); b=$(one); else b=$(one); a=$(lines); fi
    c=$(shares)
    ratios_cli+=("$(echo "$b / $a" | bc -l)")
    ratios_shares+=("$(echo "$c / $b" | bc -l)")
    printf 'tessaly-cli round %d: one process %.2f s, the lines at once %.2f s, four shares %.2f s\n' \
        $((round + 1)) "$b" "$a" "$c" >&2
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
row() { # figure, value, target
    local verdict=met
    awk -v v="$2" -v t="$3" 'BEGIN { exit !(v <= t) }' || verdict=MISSED
    printf '%-78s %8.4f   <= %s   %s\n' "$1" "$2" "$3" "$verdict"
}
echo
echo "tessaly-cli ($photos x 2 MP, text mark, $atOnce tools at once on this machine), wall time"
row "tessaly-cli / the same command lines $atOnce at once (GNU parallel), median of $rounds" \
    "$(median "${ratios_cli[@]}")" 1.05
row "four --shard k/4 of $share tools each / one process of $atOnce, median of $rounds" \
    "$(median "${ratios_shares[@]}")" 1.05
