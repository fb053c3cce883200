#!/bin/sh
# piuparts's test of the upgrade of the system to the next release, from a
# fresh minimal root of the release SUITE (dev/root-tarball), with apt
# pointed at Debian's archive: DEB installed with apt, then the root
# dist-upgraded to NEXT_SUITE with NEXT_DEB offered beside that release's
# archive, which must move netid to NEXT_DEB's build. Each deb is offered
# from a folder of its own, made an apt repository (dpkg-scanpackages) and
# mounted into the root. After each install,
# piuparts-scripts/post_install_netid checks that the version installed
# is the build for the root's release and that it runs. In the end the
# package is purged and must leave nothing behind. (The install and purge
# test of one package: tests/reproducible.sh.)
#   packaging/debian/tests/piuparts.sh SUITE DEB NEXT_SUITE NEXT_DEB      (as root)
set -eu
log_name=deb-piuparts usage="SUITE DEB NEXT_SUITE NEXT_DEB"
# shellcheck source=packaging/tests/opening.sh
. "$(dirname "$0")/../../tests/opening.sh"
suite=$1 deb=$(realpath "$2") next_suite=$3 next_deb=$(realpath "$4")
work=$top/build/deb-piuparts/$suite-$next_suite
repo=$work/repo
started=$(date +%s)

# A folder of its own, for apt, holding DEB.
offer() { # NAME DEB
    mkdir -p "$repo/$1"
    cp "$2" "$repo/$1/"
    (cd "$repo/$1" && dpkg-scanpackages . > Packages 2> /dev/null)
}

sh "$top/dev/ensure-packages" test-dist-deb
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work/root"' EXIT
unpack_root "$work/root" "$suite"
offer old "$deb"
offer new "$next_deb"
# The archive dev/root-tarball points the root at.
mirror=$(awk '$1 == "deb" { print $2; exit }' "$work/root/etc/apt/sources.list")
# piuparts runs in a mount namespace of its own, so that the mounts in its
# root go away with it, even when it stops half-way. Debian 13's debconf
# leaves its scratch folder behind (tests/reproducible.sh says why).
if ! unshare --mount --propagation private piuparts --existing-chroot="$work/root" \
    --mirror="$mirror" --scriptsdir="$artefact/tests/piuparts-scripts" --tmpdir="$work" \
    --ignore=/var/cache/debconf/tmp.ci/ --log-file="$work/piuparts.log" \
    --distribution="$suite" --distribution="$next_suite" --bindmount="$repo" \
    --extra-repo="deb [trusted=yes] file://$repo/old ./" \
    --testdebs-repo="$repo/new" --distupgrade-to-testdebs "$next_deb" > /dev/null 2>&1; then
    grep -E -A2 'ERROR|FAIL' "$work/piuparts.log" | tail -20 >&2
    fail_now "piuparts failed (log: $work/piuparts.log)"
fi
grep -E 'netid .* runs$|PASS:' "$work/piuparts.log" | sed 's/^[0-9m.s]* *//' >&2
pass "$(basename "$deb") on $suite upgrades with the system to $(basename "$next_deb") on $next_suite ($(($(date +%s) - started)) s)"
