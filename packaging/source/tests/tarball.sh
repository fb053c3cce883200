#!/bin/sh
# netid's source tarball is the committed source: one folder
# netid-VERSION/ whose dev/source-commit names the commit (and its time)
# that this tree's netid_commit names, holding every file git archive of
# that commit holds; and made a second time (into another folder) it has
# the same bytes.
#   packaging/source/tests/tarball.sh TARBALL      (as root, as dist-source)
set -eu
top=$(cd "$(dirname "$0")/../../.." && pwd)
log_name=source-tarball
. "$top/dev/lib.sh"

tarball=$(readlink -f "$1")
name=netid-$(netid_version)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

folders=$(tar -tzf "$tarball" | cut -d/ -f1 | sort -u | xargs)
[ "$folders" = "$name" ] || fail_now "$tarball holds $folders, not the one folder $name"
tar -C "$work" -xzf "$tarball"
made_from=$(cat "$work/$name/dev/source-commit")
[ "$made_from" = "$(netid_commit) $(netid_commit_time)" ] \
    || fail_now "$tarball names '$made_from' in dev/source-commit, not $(netid_commit) $(netid_commit_time)"
unpack_source "$work/committed"
diff -r "$work/committed" "$work/$name" > "$work/diff" \
    || { cat "$work/diff" >&2; fail_now "$tarball is not the committed tree"; }
pass "one folder $name, the committed tree of $made_from"

DIST_DIR=$work/again sh "$top/packaging/source/dist" > "$work/log" 2>&1 \
    || { tail -20 "$work/log" >&2; fail_now "the second packaging/source/dist failed"; }
sh "$top/dev/compare" "$tarball" "$work/again/$(source_tarball_name)" \
    || fail_now "made again, $(basename "$tarball") differs"
pass "made again, $(basename "$tarball") has the same bytes"
