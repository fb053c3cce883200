#!/bin/sh
# The netid.exe in ZIP is the one the Windows CTest suite ran: BUILD (the
# build make dist-windows made the zip from) holds netid.exe.tested, the
# SHA-256 packaging/windows/build wrote once CTest had passed on its
# netid.exe; that file must still be there with that hash, and the zip's
# netid.exe must be it byte for byte or, signed, it plus the signature
# (same-image.sh).
#   packaging/windows/tests/tested.sh ZIP BUILD
set -eu
log_name=windows-tested usage="ZIP BUILD"
# shellcheck source=packaging/tests/opening.sh
. "$(dirname "$0")/../../tests/opening.sh"
zip=$(readlink -f "$1") build=$2

[ -f "$build/netid.exe.tested" ] || fail_now "no $build/netid.exe.tested: CTest has not passed on that build"
(cd "$build" && sha256sum --quiet -c netid.exe.tested) \
    || fail_now "$build/netid.exe is no longer the netid.exe CTest ran"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
unzip -q -d "$tmp" "$zip" netid.exe
sh "$artefact/tests/same-image.sh" "$tmp/netid.exe" "$build/netid.exe"
pass "$(basename "$zip"): its netid.exe is the one CTest ran in $build"
