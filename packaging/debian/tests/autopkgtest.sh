#!/bin/sh
# Runs the package's own tests (debian/tests/control: the report on a
# laid-out host, the manual page) with autopkgtest on DEB installed in a
# fresh minimal root of its release SUITE (dev/root-tarball). autopkgtest is
# that release's own, installed in the root, and runs there on the null
# backend: the root, entered with dev/chroot-run (/proc, /sys, /dev, and a
# mount point of its own so that ip netns works), is the testbed. It
# installs DEB and the tests' dependencies with apt, and runs the tests
# from the release's source tree (packaging/debian/source-tree).
# sbuild's --run-autopkgtest with autopkgtest's unshare backend cannot run
# the report test: that testbed keeps this machine's network namespace,
# which root of a user namespace may not setns() back into, as ip netns
# must ("setns: Operation not permitted"), and its / is no mount point.
#   packaging/debian/tests/autopkgtest.sh SUITE DEB      (as root)
set -eu
log_name=deb-autopkgtest usage="SUITE DEB"
# shellcheck source=packaging/tests/opening.sh
. "$(dirname "$0")/../../tests/opening.sh"
suite=$1 deb=$(realpath "$2")
work=$top/build/deb-autopkgtest/$suite
root=$work/root
started=$(date +%s)

rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$root"' EXIT
unpack_root "$root" "$suite"
sh "$top/packaging/debian/source-tree" "$suite" "$root/build/netid" > /dev/null
cp "$deb" "$root/build/"

status=0
# shellcheck disable=SC2016 # the sh in the root expands them
sh "$top/dev/chroot-run" "$root" sh -euc '
    export DEBIAN_FRONTEND=noninteractive
    apt-get -q update > /build/apt.log
    apt-get -q -y --no-install-recommends install $1 >> /build/apt.log
    autopkgtest --output-dir /build/out /build/netid/ "/build/$2" -- null' \
    sh "$(packages deb-testbed)" "$(basename "$deb")" > "$work/autopkgtest.log" 2>&1 || status=$?
cp -R "$root/build/out" "$work/out" 2>/dev/null || true
[ -f "$work/out/summary" ] || { tail -30 "$work/autopkgtest.log" >&2; fail_now "autopkgtest did not run on $suite (log: $work/autopkgtest.log)"; }
log "$(basename "$deb") on $suite ($(($(date +%s) - started)) s; log: $work/autopkgtest.log):"
sed 's/^/    /' "$work/out/summary" >&2
# autopkgtest's status: 0 all passed, 2 some skipped, 4 a test failed, more
# for its own failures. A skipped test is not a pass here.
if [ "$status" -ne 0 ]; then
    for stderr in "$work/out/"*-stderr; do
        [ -s "$stderr" ] || continue
        log "$(basename "$stderr"):"
        sed 's/^/    /' "$stderr" >&2
    done
    fail_now "autopkgtest failed on $suite (status $status)"
fi
pass "autopkgtest passed on $suite"
