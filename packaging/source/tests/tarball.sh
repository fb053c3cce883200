#!/bin/sh
# netid's source tarball is the committed source: one folder
# netid-VERSION/ whose dev/source-commit names the commit (and its time)
# that this tree's netid_commit names, holding every file git archive of
# that commit holds. (That it is made again with the same bytes,
# reproducible.sh tries.)
#   packaging/source/tests/tarball.sh TARBALL      (as root, as dist-source)
set -eu
log_name=source-tarball usage=TARBALL
# shellcheck source=packaging/tests/opening.sh
. "$(dirname "$0")/../../tests/opening.sh"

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
