#!/bin/sh
# The source tarball, unpacked inside some other git repository (a
# recipient's home kept in git, say), is still a source tarball: its
# scripts take the commit from its dev/source-commit and its tree from
# itself, not from the repository around it. Unpacked in a scratch
# repository that has a commit of its own, its netid_commit must be the
# tarball's, and its packaging/source/dist must make the same tarball
# again, byte for byte.
#   packaging/source/tests/nested.sh TARBALL      (as root, as dist-source)
set -eu
log_name=source-nested usage=TARBALL
# shellcheck source=packaging/tests/opening.sh
. "$(dirname "$0")/../../tests/opening.sh"

work=$(mktemp -d "${TMPDIR:-/var/tmp}/netid-source-nested.XXXXXX")
trap 'rm -rf "$work"' EXIT
tarball=$(readlink -f "$1")
repo=$work/repo
git init -q "$repo"
echo 'not netid' > "$repo/README"
git -C "$repo" add README
git -C "$repo" -c user.name=test -c user.email=test@example.org commit -q -m 'another project'
mkdir "$repo/downloads"
tar -C "$repo/downloads" -xzf "$tarball"
tree=$repo/downloads/netid-$(netid_version)

# shellcheck disable=SC2016 # the inner sh expands it
commit=$(top=$tree sh -euc '. "$top/dev/lib.sh"; netid_commit')
expected=$(cut -d' ' -f1 "$tree/dev/source-commit")
[ "$commit" = "$expected" ] \
    || fail_now "inside another repository, the tree names commit '$commit', not its dev/source-commit's $expected"
pass "inside another repository, the tree names its own commit, $commit"

env -u SOURCE_DATE_EPOCH DIST_DIR="$work/again" sh "$tree/packaging/source/dist" > "$work/log" 2>&1 \
    || { tail -20 "$work/log" >&2; fail_now "packaging/source/dist failed in $tree"; }
mkdir -p "$top/build"
sh "$top/dev/compare" "$tarball" "$work/again/$(source_tarball_name)" "$top/build/source-nested.diffoscope.txt" \
    || fail_now "made again inside another repository, $(basename "$tarball") differs"
pass "made again inside another repository, $(basename "$tarball") has the same bytes"
