#!/bin/sh
# Builds the package of the release SUITE a second time, with sbuild
# (packaging/debian/build) at another build path, and has sbuild run
# piuparts's install and purge test on that build (--run-piuparts) in a
# fresh minimal root of the release (dev/root-tarball), with apt pointed at
# Debian's archive. After each install, piuparts-scripts/post_install_netid
# checks that the version installed is the build for the root's release
# and that it runs; purged, the package must leave nothing behind. netid
# is in no archive, so there is no upgrade from an archive's version to
# test (--no-upgrade-test). Then the second build is compared with DEB,
# the first (dev/compare: the same bytes, or diffoscope says where not),
# so what piuparts tried is DEB.
#   packaging/debian/tests/reproducible.sh SUITE DEB      (as root; JOBS)
set -eu
log_name=deb-reproducible usage="SUITE DEB"
# shellcheck source=packaging/tests/opening.sh
. "$(dirname "$0")/../../tests/opening.sh"
suite=$1 deb=$(realpath "$2")
again=$top/build/deb-again/$suite
work=$top/build/deb-piuparts/$suite

sh "$top/dev/ensure-packages" test-dist-deb
rm -rf "$again" "$work"
mkdir -p "$work"
trap 'rm -rf "$work/root"' EXIT
unpack_root "$work/root" "$suite"
# The archive dev/root-tarball points the root at: the release's suite as
# piuparts's mirror, its updates and security updates as lines of their own.
mirror=$(awk '$1 == "deb" { print $2; exit }' "$work/root/etc/apt/sources.list")
# piuparts runs in a mount namespace of its own, so that the mounts in its
# root go away with it, even when it stops half-way. Debian 13's debconf
# leaves its scratch folder, where dpkg-preconfigure unpacks the config
# scripts of the packages apt installs (here Qt's dependencies'), behind;
# no package owns it, and this machine's piuparts (Debian 12's) does not
# know it among debconf's files yet. sbuild starts it with no PATH, which
# piuparts needs for the commands it runs.
set -- --run-piuparts
for arg in env "PATH=$PATH" unshare --mount --propagation private --; do
    set -- "$@" --piuparts-root-arg="$arg"
done
for opt in --existing-chroot="$work/root" --mirror="$mirror" --scriptsdir="$artefact/tests/piuparts-scripts" \
    --tmpdir="$work" --ignore=/var/cache/debconf/tmp.ci/ --log-file="$work/piuparts.log" \
    --distribution="$suite" --no-upgrade-test; do
    set -- "$@" --piuparts-opt="$opt"
done
while read -r line; do
    set -- "$@" --piuparts-opt="--extra-repo=$line"
done <<LINES
$(awk '$1 == "deb" && NR > 1' "$work/root/etc/apt/sources.list")
LINES
if ! sh "$top/packaging/debian/build" "$suite" "$again" /build/second/netid-source "$@"; then
    [ ! -f "$work/piuparts.log" ] || grep -E -A2 'ERROR|FAIL' "$work/piuparts.log" | tail -20 >&2
    fail_now "the second $suite build, or piuparts on it, failed"
fi
grep -E 'netid .* runs$|PASS:' "$work/piuparts.log" | sed 's/^[0-9m.s]* *//' >&2
pass "piuparts: $(basename "$deb")'s second build installs, runs and purges cleanly on $suite"
sh "$top/dev/compare" "$deb" "$again/$(basename "$deb")" || fail_now "made again, $(basename "$deb") differs"
pass "made again, $(basename "$deb") has the same bytes"
