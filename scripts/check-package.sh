#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh), or takes the one given as $1,
# and checks it: its control fields and dependencies, the files it installs and
# where, the type map's font, the desktop entry and the AppStream metadata
# (desktop-file-validate, appstreamcli), and lintian, which must report no
# error (its warnings are printed). Exits non-zero on the first failed check.
set -euo pipefail
cd "$(dirname "$0")/.."

if (($#)); then
    deb=$1
else
    deb=$(scripts/package.sh | tail -n 1)
fi
echo "Checking $deb"
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

version=$(sed -n 's/^project(Tessaly VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ "$(basename "$deb")" = "tessaly_${version}_amd64.deb" ] && pass "file name" ||
    fail "file name $(basename "$deb"), expected tessaly_${version}_amd64.deb"

# ------------------------------------------------------------ control fields
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tessaly ] && pass "Package" || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] && pass "Version $version" || fail "Version: $(field Version)"
[ "$(field Architecture)" = amd64 ] && pass "Architecture" || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = graphics ] && pass "Section" || fail "Section: $(field Section)"

depends=$(field Depends)
echo "Depends: $depends"
# One name a line, without versions or alternatives' bars.
names=$(echo "$depends" | tr ',|' '\n\n' | sed 's/(.*)//; s/ //g' | sed '/^$/d' | sort -u)
for needed in libqt6widgets6 libqt6gui6 libqt6core6 libstdc++6 libc6 imagemagick fonts-liberation fonts-wine icc-profiles-free; do
    grep -qx "$needed" <<<"$names" && pass "depends on $needed" || fail "no dependency on $needed"
done
for unwanted in qt6-base-dev g++ cmake ninja-build pkg-config xvfb xdotool clang lintian; do
    grep -qx "$unwanted" <<<"$names" && fail "depends on $unwanted, which only building or testing needs" ||
        pass "no dependency on $unwanted"
done

# ------------------------------------------------------------------ contents
listing=$(dpkg-deb -c "$deb")
# "path" or "path -> target", without the leading "./".
entries=$(awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); sub(/^\.\//, ""); print }' <<<"$listing")
has() {
    grep -qxF "$1" <<<"$entries" && pass "contains $1" || fail "missing $1"
}
has "usr/bin/tessaly -> ../lib/tessaly/tessaly"
has "usr/lib/tessaly/tessaly"
has "usr/lib/tessaly/composite -> ../../bin/composite"
has "usr/lib/tessaly/convert -> ../../bin/convert"
has "usr/lib/tessaly/type.xml"
has "usr/lib/tessaly/policy.xml"
has "usr/lib/tessaly/tessaly.installed"
has "usr/lib/tessaly/sRGB.icc -> ../../share/color/icc/sRGB.icc"
has "usr/share/applications/tessaly.desktop"
has "usr/share/metainfo/example.tessaly.Tessaly.metainfo.xml"
for size in 16 22 24 32 48 64 128 256; do
    has "usr/share/icons/hicolor/${size}x${size}/apps/tessaly.png"
done
has "usr/share/icons/hicolor/scalable/apps/tessaly.svg"
has "usr/share/man/man1/tessaly.1.gz"
has "usr/share/doc/tessaly/copyright"
has "usr/share/doc/tessaly/changelog.gz"
on_path=$(grep '^usr/bin/.' <<<"$entries" || true)
[ "$on_path" = "usr/bin/tessaly -> ../lib/tessaly/tessaly" ] && pass "only tessaly on the PATH" ||
    fail "on the PATH: $on_path"
grep -q '^usr/local' <<<"$entries" && fail "files under /usr/local" || pass "nothing under /usr/local"
grep -q '^-rwxr-xr-x root/root .* \./usr/lib/tessaly/tessaly$' <<<"$listing" && pass "program mode and owner" ||
    fail "program's mode or owner: $(grep 'usr/lib/tessaly/tessaly$' <<<"$listing")"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work"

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
file "$work/usr/lib/tessaly/tessaly" | grep -q 'stripped' && ! file "$work/usr/lib/tessaly/tessaly" | grep -q 'not stripped' &&
    pass "program stripped" || fail "program not stripped"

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
if lintian --fail-on error --display-level '>=info' "$deb"; then
    pass "lintian reports no error"
else
    fail "lintian reports an error"
fi

if ((failures)); then
    echo "$failures package check(s) failed."
    exit 1
fi
echo "The package passed every check."
