#!/bin/sh
# The netid in TARBALL (netid-VERSION-linux-ARCH.tar.gz) is the one
# packaging/linux/build checked: OUTPUT/ARCH/netid.checked (OUTPUT: the
# build's output folder, build/linux-static) holds the SHA-256 of the
# netid check-binary passed, and the tarball's netid-VERSION/netid must
# have it.
#   packaging/linux/tests/checked.sh TARBALL OUTPUT
set -eu
log_name=linux-checked usage="TARBALL OUTPUT"
# shellcheck source=packaging/tests/opening.sh
. "$(dirname "$0")/../../tests/opening.sh"

tarball=$(realpath "$1")
output=$2

arch=${tarball##*-linux-}
arch=${arch%.tar.gz}
record=$output/$arch/netid.checked
[ -f "$record" ] || fail_now "no $record: check-binary has not passed an $arch netid there"
folder=$(tar -tzf "$tarball" | head -n 1 | cut -d/ -f1)
shipped=$(tar -xzOf "$tarball" "$folder/netid" | sha256sum | cut -d' ' -f1)
checked=$(cut -d' ' -f1 "$record")
[ "$shipped" = "$checked" ] \
    || fail_now "$(basename "$tarball")'s netid (sha256 $shipped) is not the $arch netid check-binary passed ($checked)"
pass "$(basename "$tarball"): its netid is the one check-binary passed (sha256 $(echo "$checked" | cut -c1-16)…)"
