#!/bin/sh
# The RPMs are reproducible: each made a second time from the same netid
# and commit (into another folder, under another umask and time zone, and
# later), it has the same bytes as DIST_DIR/netid-VERSION-1.ARCH.rpm
# (DIST_DIR: dist/). ARCH FOLDER pairs as for packaging/rpm/dist; an
# architecture whose FOLDER/netid is not built is skipped, saying so.
#   packaging/rpm/tests/reproducible.sh ARCH FOLDER [ARCH FOLDER]...
set -eu

top=$(cd "$(dirname "$0")/../../.." && pwd)
log_name="rpm-reproducible"
. "$top/dev/lib.sh"
dist=${DIST_DIR:-$top/dist}
version=$(netid_version)
again=$(mktemp -d "${TMPDIR:-/tmp}/netid-rpm-again.XXXXXX")
trap 'rm -rf "$again"' EXIT
compared=0

while [ $# -gt 0 ]; do
    arch=$1 folder=$2
    shift 2
    name=netid-$version-1.$arch.rpm
    if [ ! -f "$folder/netid" ]; then
        echo "SKIP: $arch: no $arch netid built in $folder, so no $name to make again"
        continue
    fi
    [ -f "$dist/$name" ] || die "no $dist/$name, though $folder/netid is built (make dist-rpm)"
    (umask 077 && DIST_DIR=$again TZ=Pacific/Kiritimati \
        sh "$top/packaging/rpm/build" "$arch" "$folder/netid" "$folder/third-party") > "$again/log" 2>&1 \
        || { cat "$again/log" >&2; die "the second build of $name failed"; }
    if ! cmp "$dist/$name" "$again/$name"; then
        made_at=$(rpm -qp --qf '%{BUILDTIME}' "$dist/$name")
        [ "$made_at" = "$(git -C "$top" log -1 --format=%ct)" ] \
            || log "the last commit is no longer the one $name was made from (build time $made_at)"
        die "made again, $name differs"
    fi
    echo "PASS: $arch: made again, $name is byte for byte the same ($(sha256sum < "$again/$name" | cut -c1-16)…)"
    compared=$((compared + 1))
done
[ "$compared" -gt 0 ] || die "no RPM to make again"
