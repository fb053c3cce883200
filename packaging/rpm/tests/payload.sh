#!/bin/sh
# Each RPM carries the netid its architecture's tarball ships: the RPM's
# payload /usr/bin/netid (rpm2cpio, cpio) is byte for byte netid-VERSION/
# netid of DIST_DIR/netid-VERSION-linux-ARCH.tar.gz (DIST_DIR: dist/). ARCH
# FOLDER pairs as for packaging/rpm/dist; an architecture whose
# FOLDER/netid is not built is skipped, saying so.
#   packaging/rpm/tests/payload.sh ARCH FOLDER [ARCH FOLDER]...
set -eu

log_name="rpm-payload" usage="ARCH FOLDER..."
# shellcheck source=packaging/tests/arches.sh
. "$(dirname "$0")/../../tests/arches.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/netid-rpm-payload.XXXXXX")
trap 'rm -rf "$work"' EXIT

while [ $# -gt 0 ]; do
    arch=$1 folder=$2
    shift 2
    rpm=$dist/netid-$version-1.$arch.rpm
    tarball=$dist/netid-$version-linux-$arch.tar.gz
    built "$arch" "$folder" || continue
    [ -f "$rpm" ] || fail_now "no $rpm (make dist-rpm)"
    [ -f "$tarball" ] || fail_now "no $tarball (make dist-linux-static)"
    mkdir "$work/$arch"
    rpm2cpio "$rpm" | (cd "$work/$arch" && cpio --quiet -id ./usr/bin/netid) || fail_now "could not read $rpm's payload"
    tar -C "$work/$arch" -xzf "$tarball" "netid-$version/netid"
    cmp "$work/$arch/usr/bin/netid" "$work/$arch/netid-$version/netid" \
        || fail_now "$(basename "$rpm")'s /usr/bin/netid is not the netid of $(basename "$tarball")"
    pass "$arch: $(basename "$rpm")'s /usr/bin/netid is byte for byte the netid of $(basename "$tarball") (sha256 $(sha256sum < "$work/$arch/usr/bin/netid" | cut -c1-16)…)"
done
packages_tally
