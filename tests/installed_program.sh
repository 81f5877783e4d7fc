#!/usr/bin/env bash
# The installed program, as a user meets it.
#
# Installs the build into a staging folder (DESTDIR, prefix /usr), then starts
# the installed program through <prefix>/bin/tessaly as an unprivileged user
# with a home folder of its own (root drops to uid 65534 with setpriv; anyone
# else is that user already), on a virtual X display, and drives its window
# from outside with xdotool: the window has a fixed layout, so its controls are
# at known places. The program has no command line and reads no environment
# variables of its own; nothing here gives it any.
#
#   1. Installed: a text watermark on two photos, then close. The copies are
#      there and marked, and the settings are in ~/.config/tessaly/tessaly.ini.
#   2. Started again: the question is asked; on Yes the values are loaded, which
#      the next batch shows (text mode, the prefix).
#   3. A writable copy of the program's folder (a portable copy): the settings
#      are written beside its executable and nothing goes to ~/.config; the next
#      start asks about them.
#   After 2 and 3, tessaly-cli of that install runs the job the window saved
#   there (no option but the destination) and makes the window's very bytes.
#
# Usage: installed_program.sh <build folder>. Exits 77 (skipped) when a tool it
# needs is missing; `scripts/setup.sh --test` installs them.
set -euo pipefail

build=$(cd "$1" && pwd)
skip() {
    echo "SKIP: $*"
    exit 77
}
for tool in Xvfb xdotool import compare identify convert; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/setup.sh --test installs it)"
done

run_as=()
if [ "$(id -u)" -eq 0 ]; then
    command -v setpriv >/dev/null || skip "running as root without setpriv to drop to an unprivileged user"
    user_id=65534
    run_as=(setpriv --reuid=$user_id --regid=$user_id --clear-groups --)
else
    user_id=$(id -u)
fi

# Hands files made here to the user the program runs as (they are already
# theirs unless this runs as root).
give_to_user() {
    if [ "$(id -u)" -eq 0 ]; then
        chown -R "$user_id:$user_id" "$@"
    fi
}

work=$(mktemp -d /tmp/tessaly-installed.XXXXXX)
chmod 755 "$work"
xvfb_pid=
program_pid=
cleanup() {
    status=$?
    if ((status)) && ((status != 77)) && [ -n "${DISPLAY:-}" ]; then
        import -window root "$build/installed_program_failure.png" 2>/dev/null &&
            echo "The screen at the failure: $build/installed_program_failure.png"
        [ -f "$work/program.log" ] && { echo "--- the program's output"; cat "$work/program.log"; }
    fi
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    chmod -R u+w "$work" 2>/dev/null
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    exit 1
}
step() { echo "== $*"; }

# wait_for SECONDS WHAT COMMAND...: polls COMMAND until it succeeds.
wait_for() {
    local seconds=$1 what=$2
    shift 2
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        ((SECONDS < deadline)) || fail "$what: not within $seconds s"
        sleep 0.1
    done
}

# ------------------------------------------------------------------ install
step "install into a staging folder"
stage=$work/stage
if [ -w "$build" ]; then
    DESTDIR=$stage cmake --install "$build" --prefix /usr >"$work/install.log" ||
        { cat "$work/install.log"; fail "cmake --install"; }
else
    # A build folder of another user (the suite run unprivileged): the same
    # install script, with the list of installed files kept out of that folder.
    sed "s|\"$build/\${CMAKE_INSTALL_MANIFEST}\"|\"$work/\${CMAKE_INSTALL_MANIFEST}\"|" \
        "$build/cmake_install.cmake" >"$work/cmake_install.cmake"
    DESTDIR=$stage cmake -DCMAKE_INSTALL_PREFIX=/usr -P "$work/cmake_install.cmake" >"$work/install.log" ||
        { cat "$work/install.log"; fail "the install script"; }
fi
program_dir=$stage/usr/lib/tessaly
[ "$(readlink "$stage/usr/bin/tessaly")" = "../lib/tessaly/tessaly" ] ||
    fail "usr/bin/tessaly is not the link ../lib/tessaly/tessaly: $(ls -l "$stage/usr/bin/tessaly")"
[ "$(readlink "$stage/usr/bin/tessaly-cli")" = "../lib/tessaly/tessaly-cli" ] ||
    fail "usr/bin/tessaly-cli is not the link ../lib/tessaly/tessaly-cli: $(ls -l "$stage/usr/bin/tessaly-cli")"
[ "$(ls "$stage/usr/bin" | tr '\n' ' ')" = "tessaly tessaly-cli " ] ||
    fail "more than the two programs on the PATH: $(ls "$stage/usr/bin")"
for name in tessaly tessaly-cli composite convert type.xml policy.xml tessaly.installed; do
    [ -e "$program_dir/$name" ] || fail "$program_dir/$name is missing (or its link is broken)"
done
grep -q 'name="Arial"' "$program_dir/type.xml" || fail "type.xml maps no Arial"
for file in share/applications/tessaly.desktop share/metainfo/example.tessaly.Tessaly.metainfo.xml \
    share/icons/hicolor/48x48/apps/tessaly.png share/icons/hicolor/scalable/apps/tessaly.svg \
    share/man/man1/tessaly.1.gz share/man/man1/tessaly-cli.1.gz; do
    [ -f "$stage/usr/$file" ] || fail "usr/$file is missing"
done
# As installed by root: the program's folder is not the user's to write.
chmod -R a-w "$program_dir"

# ------------------------------------------------------------- the user's side
make_home() {
    local home=$1
    mkdir -p "$home/Pictures"
    convert -size 400x300 gradient:skyblue-white "$home/Pictures/beach.jpg"
    convert -size 400x300 gradient:orange-yellow "$home/Pictures/sunset.jpg"
    give_to_user "$home"
}

step "virtual display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for 30 "Xvfb names its display" test -s "$work/display"
export DISPLAY=:$(cat "$work/display")

# start_program EXECUTABLE HOME: starts it in a terminal's folder of logs, as
# the user would from a terminal there; both folder lists open on the user's
# Pictures folder all the same.
start_program() {
    local executable=$1 home=$2
    mkdir -p "$home/logs"
    give_to_user "$home/logs"
    (cd "$home/logs" &&
        exec env -i HOME="$home" DISPLAY="$DISPLAY" PATH=/usr/bin:/bin LANG=C.UTF-8 \
            "${run_as[@]}" "$executable" >>"$work/program.log" 2>&1) &
    program_pid=$!
}

# The program's visible windows, "id width height" a line.
windows() {
    local id
    for id in $(xdotool search --onlyvisible --name '^Tessaly$' 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$id")"
        echo "$id $WIDTH $HEIGHT"
    done
}
main_window() { windows | awk '$2 == 731 && $3 == 607 { print $1; exit }'; }
other_window() { windows | awk '!($2 == 731 && $3 == 607) { print $1; exit }'; }
has_main_window() { [ -n "$(main_window)" ]; }
has_question() { [ -n "$(other_window)" ]; }
no_question() { [ -z "$(other_window)" ]; }

wait_for_main_window() {
    wait_for 60 "the main window appears (a message box instead: a tool not found beside the program)" \
        has_main_window
    window=$(main_window)
}

# click X Y: a left click at a place of the main window.
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
# The places, from ui/Unit1.ui.
select_all_files() { click 330 300 && xdotool key ctrl+a; } # an empty part of the file list
choose_text_watermark() { click 298 410; }                  # RadioGroup1, "Text"
type_watermark_text() { click 500 413 && xdotool key ctrl+a && xdotool type --delay 30 "$1"; } # Edit1
choose_prefix() { click 299 556 && click 440 557 && xdotool key ctrl+a && xdotool type --delay 30 "$1"; }
press_start() { click 674 540; }                            # SpeedButton10

program_ended() { ! [ -d "/proc/$program_pid" ] || [ "$(awk '{ print $3 }' "/proc/$program_pid/stat" 2>/dev/null)" = Z ]; }
close_program() {
    xdotool mousemove --window "$window" 360 200 && xdotool key Escape
    wait_for 60 "the program ends after Escape" program_ended
    wait "$program_pid" || fail "the program exited with status $?"
    program_pid=
}

picture_ready() { identify "$1" >/dev/null 2>&1; }
# The copy is a whole picture of the source's size with a mark drawn on it.
check_marked() {
    local source=$1 copy=$2
    wait_for 120 "$(basename "$copy") is written" picture_ready "$copy"
    [ "$(identify -format '%wx%h' "$copy")" = "$(identify -format '%wx%h' "$source")" ] ||
        fail "$copy has another size than $source"
    local differing
    differing=$(compare -metric AE "$source" "$copy" null: 2>&1 || true)
    [ "${differing%% *}" -gt 100 ] 2>/dev/null || fail "no watermark in $copy ($differing pixels differ)"
    [ "$(stat -c %u "$copy")" = "$user_id" ] || fail "$copy is not the user's"
}

# answer_question: waits for the question, checks it, and presses Enter (Yes).
answer_question() {
    wait_for 30 "the question at start-up" has_question
    local question
    question=$(other_window)
    xdotool mousemove --window "$question" 20 20 && xdotool key Return
    wait_for 30 "the question goes away" no_question
}

# Runs tessaly-cli as the user, with nothing of this shell's environment, on
# the window's job with only the destination given, and checks that each copy
# is byte for byte the window's: run_cli <program> <home> <window's copies' folder> <name>...
run_cli() {
    local program=$1 home=$2 window=$3
    shift 3
    local out=$home/cli-out
    rm -rf "$out" && mkdir "$out" && give_to_user "$out"
    local photos=()
    for name in "$@"; do photos+=("$home/Pictures/$name"); done
    (cd "$home" && "${run_as[@]}" env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 \
        "$program" --destination "$out" "${photos[@]}") >"$work/cli.log" 2>&1 ||
        { cat "$work/cli.log"; fail "tessaly-cli failed"; }
    for name in "$@"; do
        local copy
        copy=$(cd "$out" && ls | grep -F -- "$name" | head -n 1)
        [ -n "$copy" ] || fail "tessaly-cli made no copy of $name: $(ls -A "$out")"
        cmp -s "$out/$copy" "$window/$copy" || fail "tessaly-cli's $copy differs from the window's"
    done
    [ -z "$(find "$work" "$stage" -name 'tessaly-cli.ini')" ] || fail "a tessaly-cli.ini was made"
    [ -z "$(ls -A "$out" | grep '^\.')" ] || fail "left hidden in the destination: $(ls -A "$out")"
}

ini_has() { grep -qxF "$2" "$1" || fail "$1 lacks the line '$2':"$'\n'"$(cat "$1")"; }

# ------------------------------------------------------------- 1. installed
home=$work/home
make_home "$home"
settings=$home/.config/tessaly/tessaly.ini

step "1. installed program: a batch, then close"
start_program "$stage/usr/bin/tessaly" "$home"
wait_for_main_window
select_all_files
choose_text_watermark
type_watermark_text "Proof"
choose_prefix "wm_"
press_start
check_marked "$home/Pictures/beach.jpg" "$home/Pictures/wm_beach.jpg"
check_marked "$home/Pictures/sunset.jpg" "$home/Pictures/wm_sunset.jpg"
close_program
[ -f "$settings" ] || fail "no settings in $settings; found: $(find "$work" -name '*.ini')"
[ "$(stat -c %u "$settings")" = "$user_id" ] || fail "$settings is not the user's"
ini_has "$settings" "Text=Proof"
ini_has "$settings" "Watermark=1"
ini_has "$settings" "Add Text=wm_"
ini_has "$settings" "File Name=1"
ini_has "$settings" "Origin=$home/Pictures"
[ -z "$(find "$stage" -name '*.ini')" ] || fail "settings written into the installed program's folder"
ls "$home/Pictures" | sort | tr '\n' ' ' | grep -qx 'beach.jpg sunset.jpg wm_beach.jpg wm_sunset.jpg ' ||
    fail "photos folder holds: $(ls "$home/Pictures")"

step "2. installed program again: the question, the values loaded"
rm "$home/Pictures/wm_beach.jpg" "$home/Pictures/wm_sunset.jpg"
start_program "$stage/usr/bin/tessaly" "$home"
wait_for_main_window
answer_question
# Text mode, the text and the prefix come back: START with the photos selected
# gives the prefixed copies again, without a question about replacing anything.
select_all_files
press_start
check_marked "$home/Pictures/beach.jpg" "$home/Pictures/wm_beach.jpg"
check_marked "$home/Pictures/sunset.jpg" "$home/Pictures/wm_sunset.jpg"
no_question || fail "a question came during the batch"
close_program
ini_has "$settings" "Text=Proof"
ini_has "$settings" "Add Text=wm_"

step "2b. the installed tessaly-cli: the window's saved job, the window's bytes"
run_cli "$stage/usr/bin/tessaly-cli" "$home" "$home/Pictures" beach.jpg sunset.jpg

# ---------------------------------------------------------- 3. portable copy
step "3. a writable copy of the program's folder"
portable=$work/portable
cp -a "$program_dir" "$portable"
chmod -R u+w "$portable"
give_to_user "$portable"
home2=$work/home2
make_home "$home2"
start_program "$portable/tessaly" "$home2"
wait_for_main_window
select_all_files
choose_text_watermark
type_watermark_text "Copy"
choose_prefix "pc_"
press_start
check_marked "$home2/Pictures/beach.jpg" "$home2/Pictures/pc_beach.jpg"
check_marked "$home2/Pictures/sunset.jpg" "$home2/Pictures/pc_sunset.jpg"
close_program
[ -f "$portable/tessaly.ini" ] || fail "no settings beside the copy's executable"
ini_has "$portable/tessaly.ini" "Text=Copy"
ini_has "$portable/tessaly.ini" "Add Text=pc_"
[ ! -e "$home2/.config/tessaly" ] || fail "the portable copy wrote into ~/.config/tessaly"

start_program "$portable/tessaly" "$home2"
wait_for_main_window
answer_question
close_program
ini_has "$portable/tessaly.ini" "Text=Copy"
[ ! -e "$home2/.config/tessaly" ] || fail "the portable copy wrote into ~/.config/tessaly"

step "3b. the copy's tessaly-cli: the job beside it"
run_cli "$portable/tessaly-cli" "$home2" "$home2/Pictures" beach.jpg sunset.jpg
[ ! -e "$home2/.config/tessaly" ] || fail "the portable copy's tessaly-cli looked into ~/.config/tessaly"

echo "The installed program passed."
