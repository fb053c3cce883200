#!/bin/sh
# DIST/README names every file of the release folder, each on a line of
# its own, and the command that checks the folder, with the version's
# source tarball; packaging/release-readme, which wrote it, refuses a
# folder holding a file it has no description for.
#   packaging/tests/release-readme.sh DIST
set -eu
log_name=release-readme-test usage="DIST"
# shellcheck source=packaging/tests/opening.sh
. "$(dirname "$0")/opening.sh"

dist=$(cd "$1" && pwd)
readme=$dist/README
[ -f "$readme" ] || fail_now "no $readme (make dist-release writes it)"
unnamed=$(cd "$dist" && find . -maxdepth 1 -type f ! -name '.*' -printf '%f\n' | LC_ALL=C sort | while read -r name; do
    grep -qxF "  $name" "$readme" || echo "$name"
done)
if [ -z "$unnamed" ]; then
    pass "README names each of the $(find "$dist" -maxdepth 1 -type f ! -name '.*' | wc -l) files of the release"
else
    fail "README does not name: $(echo "$unnamed" | xargs)"
fi
if grep -qxF "    tar -xzf $(source_tarball_name) -C /tmp" "$readme" \
    && grep -q "^    make -C /tmp/netid-$(netid_version) verify-release DIR=" "$readme"; then
    pass "README gives the command that checks the folder, from $(source_tarball_name)"
else
    fail "README does not give the verify-release command from $(source_tarball_name)"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/netid-release-readme.XXXXXX")
trap 'rm -rf "$work"' EXIT
printf 'planted\n' > "$work/netid-1.0-planted.bin"
if sh "$top/packaging/release-readme" "$work" > "$work/.log" 2>&1; then
    fail "release-readme describes a file it knows nothing of"
elif grep -q "netid-1.0-planted.bin: no description" "$work/.log"; then
    pass "release-readme refuses a file it has no description for: $(grep -o 'netid-1.0-planted.bin: no description.*' "$work/.log" | cut -c1-60)"
else
    fail "release-readme fails on a planted file for another reason: $(cat "$work/.log")"
fi
tally
