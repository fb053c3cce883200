#!/bin/sh
# Each RPM carries the netid its architecture's tarball ships: the RPM's
# payload /usr/bin/netid (rpm2cpio, cpio) is byte for byte netid-VERSION/
# netid of DIST_DIR/netid-VERSION-linux-ARCH.tar.gz (DIST_DIR: dist/). ARCH
# FOLDER pairs as for packaging/rpm/dist; an architecture whose
# FOLDER/netid is not built is skipped, saying so.
#   packaging/rpm/tests/payload.sh ARCH FOLDER [ARCH FOLDER]...
set -eu

top=$(cd "$(dirname "$0")/../../.." && pwd)
log_name="rpm-payload"
. "$top/dev/lib.sh"
dist=${DIST_DIR:-$top/dist}
version=$(netid_version)
work=$(mktemp -d "${TMPDIR:-/tmp}/netid-rpm-payload.XXXXXX")
trap 'rm -rf "$work"' EXIT
compared=0

while [ $# -gt 0 ]; do
    arch=$1 folder=$2
    shift 2
    rpm=$dist/netid-$version-1.$arch.rpm
    tarball=$dist/netid-$version-linux-$arch.tar.gz
    if [ ! -f "$folder/netid" ]; then
        echo "SKIP: $arch: no $arch netid built in $folder, so no $(basename "$rpm")"
        continue
    fi
    [ -f "$rpm" ] || die "no $rpm (make dist-rpm)"
    [ -f "$tarball" ] || die "no $tarball (make dist-linux-static)"
    mkdir "$work/$arch"
    rpm2cpio "$rpm" | (cd "$work/$arch" && cpio --quiet -id ./usr/bin/netid) || die "could not read $rpm's payload"
    tar -C "$work/$arch" -xzf "$tarball" "netid-$version/netid"
    cmp "$work/$arch/usr/bin/netid" "$work/$arch/netid-$version/netid" \
        || die "$(basename "$rpm")'s /usr/bin/netid is not the netid of $(basename "$tarball")"
    echo "PASS: $arch: $(basename "$rpm")'s /usr/bin/netid is byte for byte the netid of $(basename "$tarball") (sha256 $(sha256sum < "$work/$arch/usr/bin/netid" | cut -c1-16)…)"
    compared=$((compared + 1))
done
[ "$compared" -gt 0 ] || die "no RPM to compare"
