#!/bin/sh
# The packages' versions, given oldest release first, must each sort
# after the one before (dpkg --compare-versions), and the first after
# netid's plain version, the package's version before there was a build
# per release: so that upgrading netid, or the system to the next
# release, moves netid to that release's build.
#   packaging/debian/tests/versions.sh DEB...
set -eu
log_name=deb-versions usage="DEB..."
# shellcheck source=packaging/tests/opening.sh
. "$(dirname "$0")/../../tests/opening.sh"
previous=$(netid_version)
order=$previous
for deb in "$@"; do
    version=$(dpkg-deb --field "$deb" Version)
    dpkg --compare-versions "$previous" lt "$version" \
        || fail_now "$(basename "$deb"): version $version does not sort after $previous"
    order="$order < $version"
    previous=$version
done
pass "dpkg orders them: $order"
