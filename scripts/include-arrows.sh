#!/usr/bin/env bash
# Prints the include arrows between the program's folders and fails on one
# that runs upward or on a loop.
#
# The folders are stacked from the bottom up (floors below): the engine's
# vocabulary at its root (the job's values), then its folders files, picture,
# tools and batch, then settings, then the front ends. A file may include from
# its own folder and from the folders below it, never from one above nor from
# a neighbour on its own floor. Every folder is an include directory, so a
# header is named by its file name alone: two headers of one name are refused,
# and so is a folder of the engine that has no floor (it would go unchecked).
#
# Besides the folders' arrows, the units (a name's header, its source and its
# _unix/_win halves) must not include each other in a loop: a loop inside one
# folder is a loop all the same (tsort finds them).
#
# Usage: scripts/include-arrows.sh [ROOT]   (ROOT: a checkout; this one by
# default). Exits 0 when every arrow runs down and there is no loop, 1 otherwise.
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

# From the bottom floor up; the folders of one floor may not include each other.
floors=("engine" "engine/files" "engine/picture" "engine/tools" "engine/batch" "settings" "ui cli")

declare -A floor where count names
problems=()
for i in "${!floors[@]}"; do
    for folder in ${floors[$i]}; do floor[$folder]=$i; done
done

shopt -s nullglob
sources=()
for folder in "${!floor[@]}"; do
    for file in "$folder"/*.h "$folder"/*.hpp "$folder"/*.cpp; do
        sources+=("$file")
        name=${file##*/}
        [[ $name == *.cpp ]] && continue
        if [[ -n ${where[$name]:-} ]]; then
            problems+=("two headers named $name: ${where[$name]}/$name and $file")
        else
            where[$name]=$folder
        fi
    done
done
while IFS= read -r folder; do
    folder=${folder#./}
    files=("$folder"/*.h "$folder"/*.hpp "$folder"/*.cpp)
    if [[ -z ${floor[$folder]:-} ]] && ((${#files[@]})); then
        problems+=("$folder holds sources but has no floor in the stack ($0)")
    fi
done < <(find engine -type d -not -name '.*')

unit_of() { # folder, file name -> the unit: the folder and the name without extension or half
    local stem=${2%.*}
    stem=${stem%_unix}
    stem=${stem%_win}
    printf '%s/%s' "$1" "$stem"
}

pairs=""
for file in "${sources[@]}"; do
    folder=${file%/*}
    unit=$(unit_of "$folder" "${file##*/}")
    pairs+="$unit $unit"$'\n'
    while IFS= read -r included; do
        header=${included##*/}
        target=${where[$header]:-}
        [[ -z $target ]] && continue # generated (ui_*.h, *.moc) or outside the stack
        if [[ $target != "$folder" ]]; then
            key="$folder $target"
            count[$key]=$((${count[$key]:-0} + 1))
            names[$key]+="${names[$key]:+, }${file##*/} -> $header"
        fi
        other=$(unit_of "$target" "$header")
        [[ $other != "$unit" ]] && pairs+="$unit $other"$'\n'
    done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/p' "$file")
done

report=""
for key in "${!count[@]}"; do
    read -r from to <<<"$key"
    mark=""
    if ((floor[$to] >= floor[$from])); then
        mark="  UPWARD: ${names[$key]}"
        way="up to"
        ((floor[$to] == floor[$from])) && way="across to"
        problems+=("$from includes $way $to: ${names[$key]}")
    fi
    report+="${floor[$from]} $from -> $to  (${count[$key]})$mark"$'\n'
done
printf '%s' "$report" | sort -k1,1nr -k2,2 -k4,4 | cut -d' ' -f2-

if ! loops=$(printf '%s' "$pairs" | tsort 2>&1 >/dev/null); then
    problems+=("include loop: $(printf '%s' "$loops" | grep -v 'input contains a loop' | sed 's/^tsort: //' | tr '\n' ' ')")
fi

if ((${#problems[@]})); then
    echo
    for problem in "${problems[@]}"; do echo "FAIL: $problem"; done
    exit 1
fi
echo
echo "Every arrow runs down the stack; no include loop."
