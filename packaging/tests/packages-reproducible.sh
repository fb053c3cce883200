#!/bin/sh
# The RPMs (KIND rpm) or the Debian packages (deb) are reproducible:
# reprotest makes each from the same netid and its notices
# (packaging/rpm/build, packaging/deb/build) and the commit twice, varying between the two builds
# the build path, the time (faketime), the locale, time zone, umask, the
# order the file system lists a folder in (disorderfs), HOME, PATH, the
# environment, the kernel's name and version, ASLR and the number of CPUs;
# the two must have the same bytes (diffoscope says where not), and those of
# the release's (DIST_DIR: dist/). Left out: the host names
# (packaging/tests/opening.sh says why), and the user, as every build here
# is root's and reprotest has no other user to switch to. ARCH FOLDER pairs
# as for packaging/rpm/dist; an architecture whose FOLDER/netid is not
# built is skipped, saying so.
#   packaging/tests/packages-reproducible.sh rpm|deb ARCH FOLDER [ARCH FOLDER]...
set -eu

log_name="packages-reproducible" usage="KIND ARCH FOLDER..."
# shellcheck source=packaging/tests/arches.sh
. "$(dirname "$0")/arches.sh"
kind=$1
shift
again=$top/build/$kind-again

command=true names='' pairs=''
while [ $# -gt 0 ]; do
    arch=$1 folder=$(realpath -m "$2")
    shift 2
    built "$arch" "$folder" || continue
    name=$(artefact_name "$kind" "$arch")
    [ -f "$dist/$name" ] || fail_now "no $dist/$name, though $folder/netid is built (make dist-$kind)"
    names="$names $name"
    # The component list of this tree's build: the source reprotest copies
    # has no build/.
    command="$command && sh packaging/rpm/build $arch '$folder/netid' '$folder/third-party' '$top/build/components/linux-$arch'"
    pairs="$pairs $arch '$folder'"
done
[ -n "$names" ] || { packages_tally; exit; }
[ "$kind" = rpm ] || command="sh packaging/deb/build$pairs"
# shellcheck disable=SC2046,SC2086 # one word per package
reprotest_build "$again" +all,-user_group "$command" $(printf 'dist/%s ' $names) \
    || fail_now "built twice under reprotest's variations,$names differ, or a build failed (its log: $again/log)"
pass "built twice under reprotest's variations,$names have the same bytes"
for name in $names; do
    if sh "$top/dev/compare" "$dist/$name" "$again/store/control/source-root/dist/$name"; then
        pass "made again, $name is byte for byte the release's"
    else
        fail "made again, $name differs from the release's (made from another commit?)"
    fi
done
packages_tally
