#!/bin/sh
# DIST's Qt-CONFIGURE.txt has a section for the Qt of each bundle DIST
# holds and for no other: the target each bundle's own
# third-party/Qt-SOURCE.txt names as its Qt's, written when the bundle was
# made. Each section holds that Qt's configure command, for the prefix the
# recipe gives the target, its qt.conf and its config.summary.
#   packaging/source/tests/qt-configure.sh DIST [FILE]   (FILE: DIST's
#                                                         Qt-CONFIGURE.txt)
set -eu
log_name=qt-configure-test usage="DIST [FILE]"
# shellcheck source=packaging/tests/opening.sh
. "$(dirname "$0")/../../tests/opening.sh"

dist=$1
file=${2:-$dist/$(qt_configure_name)}
[ -f "$file" ] || fail_now "no $file"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The targets the bundles name, and the sections the file has.
: > "$work/named"
for kind in windows linux; do
    for arch in $(artefact_arches "$kind"); do
        bundle=$dist/$(artefact_name "$kind" "$arch")
        [ -f "$bundle" ] || continue
        case $bundle in
        *.zip) unzip -p "$bundle" third-party/Qt-SOURCE.txt ;; # CRLF
        *) tar -xzOf "$bundle" --wildcards '*/third-party/Qt-SOURCE.txt' ;;
        esac | tr -d '\r' > "$work/source.txt"
        target=$(sed -n "s/^ *([^ ]*'s: \([a-z0-9_-]*\))$/\1/p" "$work/source.txt")
        [ -n "$target" ] || fail_now "$(basename "$bundle")'s Qt-SOURCE.txt names no target for $(qt_configure_name)"
        echo "$target" >> "$work/named"
    done
done
[ -s "$work/named" ] || fail_now "no bundle in $dist"
sed -n 's/^\([a-z0-9_-]*\): the Qt of .*/\1/p' "$file" > "$work/sections"
if cmp -s "$work/named" "$work/sections"; then
    pass "a section for the Qt of each bundle: $(xargs < "$work/sections")"
else
    fail "the sections of $file ($(xargs < "$work/sections")) are not those of the bundles' Qts ($(xargs < "$work/named"))"
fi

# Each section, from its title to the next one's.
while read -r target; do
    awk -v title="$target: the Qt of" 'index($0, title) == 1 { on = 1; next }
        on && /^[a-z0-9_-]*: the Qt of / { exit } on' "$file" > "$work/section"
    prefix=$(sh "$top/packaging/qt-static/recipe" prefix "$target")
    missing=
    grep -q "/configure\"\\? -prefix $prefix " "$work/section" || missing="$missing configure -prefix $prefix,"
    grep -qx '    \[Paths\]' "$work/section" || missing="$missing qt.conf,"
    grep -q '^    Build options:$' "$work/section" || missing="$missing config.summary,"
    if [ -z "$missing" ]; then
        pass "$target: configured for $prefix, with its qt.conf and config.summary"
    else
        fail "$target's section lacks:${missing%,}"
    fi
done < "$work/named"
tally
