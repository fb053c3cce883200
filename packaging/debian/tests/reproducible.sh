#!/bin/sh
# The package of the release SUITE is reproducible, and installs: reprotest
# builds it twice from the commit with sbuild (packaging/debian/build, each
# at a build path of its own inside sbuild's root: /build/ and the name of
# reprotest's copy of the tree), varying between the two builds the build
# path, the time (faketime), the locale, time zone, umask, the order the
# file system lists a folder in (disorderfs), HOME, PATH, the environment,
# the kernel's name and version, ASLR and the number of CPUs; what of them
# sbuild passes into its root is varied there (its environment filter keeps
# only dpkg's build variables: the locale reaches the build, the time zone,
# HOME, PATH and the faketime preload do not). Both packages must have the
# same bytes (diffoscope says where not), and those of DEB. Left out: the
# host names (packaging/tests/opening.sh says why), and the user, as every
# build here is root's, and sbuild builds as its root's own build user
# anyway.
#
# Then piuparts's install and purge test of DEB itself in a fresh minimal
# root of the release (dev/root-tarball), with apt pointed at Debian's
# archive. After each install, piuparts-scripts/post_install_netid checks
# that the version installed is the build for the root's release and that it
# runs; purged, the package must leave nothing behind. netid is in no
# archive, so there is no upgrade from an archive's version to test
# (--no-upgrade-test).
#   packaging/debian/tests/reproducible.sh SUITE DEB      (as root; JOBS)
set -eu
log_name=deb-reproducible usage="SUITE DEB"
# shellcheck source=packaging/tests/opening.sh
. "$(dirname "$0")/../../tests/opening.sh"
suite=$1 deb=$(realpath "$2")
name=$(basename "$deb")
again=$top/build/deb-again/$suite
work=$top/build/deb-piuparts/$suite

sh "$top/dev/ensure-packages" test-dist-deb
# shellcheck disable=SC2016 # the build command's own $PWD
reprotest_build "$again" +all,-user_group \
    "sh packaging/debian/build $suite dist \"/build/\$(basename \"\$PWD\")/netid-source\"" "dist/$name" \
    || fail_now "built twice under reprotest's variations, $name differs, or a build failed (its log: $again/log)"
pass "built twice under reprotest's variations, $name has the same bytes"
sh "$top/dev/compare" "$deb" "$again/store/control/source-root/dist/$name" \
    || fail_now "made again, $name differs from the release's"
pass "made again, $name has the release's bytes"

rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work/root"' EXIT
unpack_root "$work/root" "$suite"
# The archive dev/root-tarball points the root at: the release's suite as
# piuparts's mirror, its updates and security updates as lines of their own.
mirror=$(awk '$1 == "deb" { print $2; exit }' "$work/root/etc/apt/sources.list")
set --
while read -r line; do
    set -- "$@" --extra-repo="$line"
done <<LINES
$(awk '$1 == "deb" && NR > 1' "$work/root/etc/apt/sources.list")
LINES
# piuparts runs in a mount namespace of its own, so that the mounts in its
# root go away with it, even when it stops half-way. Debian 13's debconf
# leaves its scratch folder, where dpkg-preconfigure unpacks the config
# scripts of the packages apt installs (here Qt's dependencies'), behind; no
# package owns it, and this machine's piuparts (Debian 12's) does not know
# it among debconf's files yet.
if ! unshare --mount --propagation private piuparts --existing-chroot="$work/root" \
    --mirror="$mirror" "$@" --scriptsdir="$artefact/tests/piuparts-scripts" --tmpdir="$work" \
    --ignore=/var/cache/debconf/tmp.ci/ --log-file="$work/piuparts.log" \
    --distribution="$suite" --no-upgrade-test "$deb" > /dev/null 2>&1; then
    [ ! -f "$work/piuparts.log" ] || grep -E -A2 'ERROR|FAIL' "$work/piuparts.log" | tail -20 >&2
    fail_now "piuparts failed on $name (log: $work/piuparts.log)"
fi
grep -E 'netid .* runs$|PASS:' "$work/piuparts.log" | sed 's/^[0-9m.s]* *//' >&2
pass "piuparts: $name installs, runs and purges cleanly on $suite"
