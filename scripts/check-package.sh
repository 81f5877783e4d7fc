#!/usr/bin/env bash
# Builds the Debian packages (scripts/package.sh), or takes the two given as
# $1 (the window's, tessaly) and $2 (the console program's, tessaly-cli), and
# checks them: their control fields and dependencies (the console program's
# without any desktop library), the files each installs and where, the type
# map's font, the desktop entry and the AppStream metadata
# (desktop-file-validate, appstreamcli), and lintian, which must report no
# error on either (its warnings are printed). Exits non-zero when a check
# failed.
set -euo pipefail
cd "$(dirname "$0")/.."

if (($# >= 2)); then
    deb=$1
    cli_deb=$2
else
    built=$(scripts/package.sh | tail -n 2)
    deb=$(head -n 1 <<<"$built")
    cli_deb=$(tail -n 1 <<<"$built")
fi
echo "Checking $deb and $cli_deb"
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

version=$(sed -n 's/^project(Tessaly VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ "$(basename "$deb")" = "tessaly_${version}_amd64.deb" ] && pass "file name" ||
    fail "file name $(basename "$deb"), expected tessaly_${version}_amd64.deb"
[ "$(basename "$cli_deb")" = "tessaly-cli_${version}_amd64.deb" ] && pass "tessaly-cli's file name" ||
    fail "file name $(basename "$cli_deb"), expected tessaly-cli_${version}_amd64.deb"

# ------------------------------------------------------------ control fields
for package in tessaly tessaly-cli; do
    file=$deb
    [ "$package" = tessaly-cli ] && file=$cli_deb
    field() { dpkg-deb -f "$file" "$1"; }
    [ "$(field Package)" = "$package" ] && pass "$package: Package" || fail "Package: $(field Package)"
    [ "$(field Version)" = "$version" ] && pass "$package: Version $version" || fail "Version: $(field Version)"
    [ "$(field Architecture)" = amd64 ] && pass "$package: Architecture" || fail "Architecture: $(field Architecture)"
    [ "$(field Section)" = graphics ] && pass "$package: Section" || fail "Section: $(field Section)"
done

# One name a line, without versions or alternatives' bars.
names_of() { dpkg-deb -f "$1" Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/ //g' | sed '/^$/d' | sort -u; }
echo "Depends of tessaly: $(dpkg-deb -f "$deb" Depends)"
echo "Depends of tessaly-cli: $(dpkg-deb -f "$cli_deb" Depends)"
names=$(names_of "$deb")
cli_names=$(names_of "$cli_deb")
for needed in tessaly-cli libqt6widgets6 libqt6gui6 libqt6core6 libstdc++6 libc6 fonts-wine; do
    grep -qx "$needed" <<<"$names" && pass "tessaly depends on $needed" || fail "tessaly: no dependency on $needed"
done
dpkg-deb -f "$deb" Depends | grep -qF "tessaly-cli (= $version)" && pass "tessaly needs tessaly-cli $version" ||
    fail "tessaly's dependency on tessaly-cli is not on version $version"
for needed in libqt6core6 libstdc++6 libc6 imagemagick fonts-liberation icc-profiles-free; do
    grep -qx "$needed" <<<"$cli_names" && pass "tessaly-cli depends on $needed" ||
        fail "tessaly-cli: no dependency on $needed"
done
# A server or a container installs the console program without a desktop.
for unwanted in libqt6widgets6 libqt6gui6 libx11-6 libgl1 libxcb1 fonts-wine; do
    grep -qx "$unwanted" <<<"$cli_names" && fail "tessaly-cli depends on $unwanted, a desktop's" ||
        pass "tessaly-cli does not depend on $unwanted"
done
for unwanted in qt6-base-dev g++ cmake ninja-build pkg-config xvfb xdotool clang lintian parallel; do
    grep -qx "$unwanted" <<<"$names"$'\n'"$cli_names" &&
        fail "depends on $unwanted, which only building or testing needs" || pass "no dependency on $unwanted"
done

# ------------------------------------------------------------------ contents
# "path" or "path -> target", without the leading "./".
entries_of() { awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); sub(/^\.\//, ""); print }' <<<"$1"; }
listing=$(dpkg-deb -c "$deb")
cli_listing=$(dpkg-deb -c "$cli_deb")
entries=$(entries_of "$listing")
cli_entries=$(entries_of "$cli_listing")
has() {
    grep -qxF "$1" <<<"$entries" && pass "tessaly contains $1" || fail "tessaly: missing $1"
}
cli_has() {
    grep -qxF "$1" <<<"$cli_entries" && pass "tessaly-cli contains $1" || fail "tessaly-cli: missing $1"
}
has "usr/bin/tessaly -> ../lib/tessaly/tessaly"
has "usr/lib/tessaly/tessaly"
has "usr/share/applications/tessaly.desktop"
has "usr/share/metainfo/example.tessaly.Tessaly.metainfo.xml"
for size in 16 22 24 32 48 64 128 256; do
    has "usr/share/icons/hicolor/${size}x${size}/apps/tessaly.png"
done
has "usr/share/icons/hicolor/scalable/apps/tessaly.svg"
has "usr/share/man/man1/tessaly.1.gz"
has "usr/share/doc/tessaly/copyright"
has "usr/share/doc/tessaly/changelog.gz"
# The programs' folder and what both programs find beside themselves come
# with the console program, which the window depends on.
cli_has "usr/bin/tessaly-cli -> ../lib/tessaly/tessaly-cli"
cli_has "usr/lib/tessaly/tessaly-cli"
cli_has "usr/lib/tessaly/composite -> ../../bin/composite"
cli_has "usr/lib/tessaly/convert -> ../../bin/convert"
cli_has "usr/lib/tessaly/type.xml"
cli_has "usr/lib/tessaly/policy.xml"
cli_has "usr/lib/tessaly/tessaly.installed"
cli_has "usr/lib/tessaly/sRGB.icc -> ../../share/color/icc/sRGB.icc"
cli_has "usr/share/man/man1/tessaly-cli.1.gz"
cli_has "usr/share/doc/tessaly-cli/copyright"
cli_has "usr/share/doc/tessaly-cli/changelog.gz"
# No file is in both.
shared=$(comm -12 <(grep -v '/$' <<<"$entries" | sort) <(grep -v '/$' <<<"$cli_entries" | sort))
[ -z "$shared" ] && pass "no file in both packages" || fail "in both packages: $shared"
on_path=$(grep '^usr/bin/.' <<<"$entries" || true)
[ "$on_path" = "usr/bin/tessaly -> ../lib/tessaly/tessaly" ] && pass "only tessaly on the PATH" ||
    fail "on the PATH: $on_path"
on_path=$(grep '^usr/bin/.' <<<"$cli_entries" || true)
[ "$on_path" = "usr/bin/tessaly-cli -> ../lib/tessaly/tessaly-cli" ] && pass "only tessaly-cli on the PATH" ||
    fail "tessaly-cli on the PATH: $on_path"
grep -q '^usr/local' <<<"$entries"$'\n'"$cli_entries" && fail "files under /usr/local" || pass "nothing under /usr/local"
grep -q '^-rwxr-xr-x root/root .* \./usr/lib/tessaly/tessaly$' <<<"$listing" && pass "program mode and owner" ||
    fail "program's mode or owner: $(grep 'usr/lib/tessaly/tessaly$' <<<"$listing")"
grep -q '^-rwxr-xr-x root/root .* \./usr/lib/tessaly/tessaly-cli$' <<<"$cli_listing" &&
    pass "tessaly-cli's mode and owner" ||
    fail "tessaly-cli's mode or owner: $(grep 'usr/lib/tessaly/tessaly-cli$' <<<"$cli_listing")"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work"
dpkg-deb -x "$cli_deb" "$work"

# Every tool link resolves, once installed, to the machine's tools.
for tool in composite convert; do
    target=$(readlink "$work/usr/lib/tessaly/$tool")
    [ "$(realpath -ms "/usr/lib/tessaly/$target")" = "/usr/bin/$tool" ] && pass "$tool link reaches /usr/bin/$tool" ||
        fail "$tool link: $target"
done
font=/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf
grep -q "glyphs=\"$font\"" "$work/usr/lib/tessaly/type.xml" && pass "type map names $font" ||
    fail "type map: $(cat "$work/usr/lib/tessaly/type.xml")"
dpkg -S "$font" 2>/dev/null | grep -q '^fonts-liberation:' && pass "$font belongs to fonts-liberation" ||
    fail "$font is not fonts-liberation's"
# The tools' policy, read by the tools from the program's folder: its
# resource limits, no delegate, no "@" file, every coder refused but the
# pictures' own; and the system's security rules (PDF refused) still there.
policy=$work/usr/lib/tessaly/policy.xml
for rule in '<policy domain="resource" name="width" value="65535"/>' \
    '<policy domain="delegate" rights="none" pattern="*"/>' \
    '<policy domain="path" rights="none" pattern="@*"/>' \
    '<policy domain="coder" rights="none" pattern="*"/>'; do
    grep -qF "$rule" "$policy" && pass "policy.xml: $rule" || fail "policy.xml lacks $rule"
done
printf '<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>' >"$work/drawing.jpg"
MAGICK_CONFIGURE_PATH=$work/usr/lib/tessaly /usr/bin/convert "$work/drawing.jpg" "$work/drawing.png" 2>/dev/null &&
    fail "the tools read an SVG drawing under the package's policy" || pass "the tools refuse an SVG drawing"
listed=$(MAGICK_CONFIGURE_PATH=$work/usr/lib/tessaly /usr/bin/convert -list resource)
grep -Eq '^ *Width: 65\.5KP$' <<<"$listed" && pass "the tools take the package's width limit" ||
    fail "the tools' limits with the package's policy: $listed"
MAGICK_CONFIGURE_PATH=$work/usr/lib/tessaly /usr/bin/convert -list policy | grep -qx ' *pattern: PDF' &&
    pass "the system's policy still refuses PDF" || fail "the system's PDF rule is not listed"
for program in tessaly tessaly-cli; do
    file "$work/usr/lib/tessaly/$program" | grep -q 'stripped' &&
        ! file "$work/usr/lib/tessaly/$program" | grep -q 'not stripped' &&
        pass "$program stripped" || fail "$program not stripped"
done
# The console program runs from the package without a display and finds the
# tools beside itself.
"$work/usr/lib/tessaly/tessaly-cli" --version | grep -qx "tessaly-cli (Tessaly) $version" &&
    pass "tessaly-cli --version" || fail "tessaly-cli --version: $("$work/usr/lib/tessaly/tessaly-cli" --version 2>&1)"

# ----------------------------------------------------- desktop and AppStream
if desktop-file-validate "$work/usr/share/applications/tessaly.desktop"; then
    pass "desktop-file-validate"
else
    fail "desktop-file-validate"
fi
grep -qx 'Exec=tessaly %F' "$work/usr/share/applications/tessaly.desktop" && pass "Exec=tessaly %F" || fail "Exec line"
grep -qx 'Categories=Graphics;Photography;Qt;' "$work/usr/share/applications/tessaly.desktop" &&
    pass "categories" || fail "categories"
if appstreamcli validate --no-net "$work/usr/share/metainfo/example.tessaly.Tessaly.metainfo.xml"; then
    pass "appstreamcli validate"
else
    fail "appstreamcli validate"
fi

# ------------------------------------------------------------------- lintian
echo "lintian:"
if lintian --fail-on error --display-level '>=info' "$deb" "$cli_deb"; then
    pass "lintian reports no error"
else
    fail "lintian reports an error"
fi

if ((failures)); then
    echo "$failures package check(s) failed."
    exit 1
fi
echo "The package passed every check."
