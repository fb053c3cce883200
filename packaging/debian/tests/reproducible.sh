#!/bin/sh
# Builds the package of the release SUITE a second time, in another fresh
# root of that release and another folder there (packaging/debian/build
# with a BUILD_PATH), and compares it with DEB, the first build
# (dev/compare: the same bytes, or diffoscope says where not).
#   packaging/debian/tests/reproducible.sh SUITE DEB      (as root; JOBS)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../.." && pwd)
log_name="deb-reproducible"
. "$top/dev/lib.sh"

[ $# -eq 2 ] || die "usage: packaging/debian/tests/reproducible.sh SUITE DEB"
suite=$1
deb=$(realpath "$2")
again=$top/build/deb-again/$suite

rm -rf "$again"
sh "$top/packaging/debian/build" "$suite" "$again" /build/second/netid-source
sh "$top/dev/compare" "$deb" "$again/$(basename "$deb")"
