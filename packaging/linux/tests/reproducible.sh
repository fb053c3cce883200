#!/bin/sh
# The self-contained tarballs are reproducible: reprotest builds them twice
# from the commit (packaging/linux/dist), varying between the two builds the
# build path (the Debian build root lies inside the copy, so at another
# path on this machine), the time (faketime), the locale, time zone, umask,
# HOME, PATH, the environment, the kernel's name and version, ASLR and the
# number of CPUs; both must have the same bytes (diffoscope says where not),
# and those of each TARBALL, the release's. The build itself runs in that
# root through dev/chroot-run, which starts it with an environment of its
# own: the variations of the environment reach the scripts around it and
# what they pack, the umask, kernel, ASLR and CPUs the build too. Left out:
# the host names (packaging/tests/opening.sh says why), and the user, as
# every build here is root's and reprotest has no other user to switch to;
# and the file order, as disorderfs, a FUSE file system, would have to carry
# the build root that dev/chroot-run bind-mounts /proc, /sys and /dev into
# and builds in as root. The static Qts come from the cache both builds
# share.
#   packaging/linux/tests/reproducible.sh TARBALL...      (as root)
set -eu
log_name=linux-reproducible usage="TARBALL..."
# shellcheck source=packaging/tests/opening.sh
. "$(dirname "$0")/../../tests/opening.sh"
again=$top/build/linux-static-again

names=$(for tarball in "$@"; do printf 'dist/%s ' "$(basename "$tarball")"; done)
reprotest_build "$again" +all,-user_group,-fileordering 'sh packaging/linux/dist' "$names" \
    || fail_now "built twice under reprotest's variations, the tarballs differ, or a build failed (its log: $again/log)"
pass "built twice under reprotest's variations, the tarballs have the same bytes"
for tarball in "$@"; do
    if sh "$top/dev/compare" "$tarball" "$again/store/control/source-root/dist/$(basename "$tarball")"; then
        pass "made again, $(basename "$tarball") has the release's bytes"
    else
        fail "made again, $(basename "$tarball") differs from the release's"
    fi
done
tally
