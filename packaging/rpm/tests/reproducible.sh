#!/bin/sh
# The RPMs are reproducible: each made a second time from the same netid
# and commit (into another folder, build/rpm-again, under another umask
# and time zone, and later), it has the same bytes as
# DIST_DIR/netid-VERSION-1.ARCH.rpm (DIST_DIR: dist/), as dev/compare
# judges (diffoscope's report of a difference goes beside the second RPM).
# ARCH FOLDER pairs as for packaging/rpm/dist; an architecture whose
# FOLDER/netid is not built is skipped, saying so.
#   packaging/rpm/tests/reproducible.sh ARCH FOLDER [ARCH FOLDER]...
set -eu

log_name="rpm-reproducible"
# shellcheck source=packaging/rpm/tests/arches.sh
. "$(dirname "$0")/arches.sh"
again=$top/build/rpm-again
rm -rf "$again"
mkdir -p "$again"

while [ $# -gt 0 ]; do
    arch=$1 folder=$2
    shift 2
    name=netid-$version-1.$arch.rpm
    built "$arch" "$folder" || continue
    [ -f "$dist/$name" ] || fail_now "no $dist/$name, though $folder/netid is built (make dist-rpm)"
    (umask 077 && DIST_DIR=$again TZ=Pacific/Kiritimati \
        sh "$top/packaging/rpm/build" "$arch" "$folder/netid" "$folder/third-party") > "$again/log" 2>&1 \
        || { cat "$again/log" >&2; fail_now "the second build of $name failed"; }
    if ! sh "$top/dev/compare" "$dist/$name" "$again/$name"; then
        made_at=$(rpm -qp --qf '%{BUILDTIME}' "$dist/$name")
        [ "$made_at" = "$(netid_commit_time)" ] \
            || log "the commit is no longer the one $name was made from (build time $made_at)"
        fail_now "made again, $name differs"
    fi
    pass "$arch: made again, $name is byte for byte the same"
done
rpm_tally
