#!/bin/sh
# The RPMs are reproducible: reprotest builds each from the same netid and
# its notices (packaging/rpm/build) and the commit twice, varying between
# the two builds the build path, the time (faketime), the locale, time zone,
# umask, the order the file system lists a folder in (disorderfs), HOME,
# PATH, the environment, the kernel's name and version, ASLR and the number
# of CPUs; the two must have the same bytes (diffoscope says where not), and
# those of DIST_DIR/netid-VERSION-1.ARCH.rpm (DIST_DIR: dist/). Left out:
# the host names (packaging/tests/opening.sh says why), and the user, as
# every build here is root's and reprotest has no other user to switch to.
# ARCH FOLDER pairs as for packaging/rpm/dist; an architecture whose
# FOLDER/netid is not built is skipped, saying so.
#   packaging/rpm/tests/reproducible.sh ARCH FOLDER [ARCH FOLDER]...
set -eu

log_name="rpm-reproducible" usage="ARCH FOLDER..."
# shellcheck source=packaging/rpm/tests/arches.sh
. "$(dirname "$0")/arches.sh"
again=$top/build/rpm-again

command=true names=
while [ $# -gt 0 ]; do
    arch=$1 folder=$(realpath -m "$2")
    shift 2
    built "$arch" "$folder" || continue
    name=netid-$version-1.$arch.rpm
    [ -f "$dist/$name" ] || fail_now "no $dist/$name, though $folder/netid is built (make dist-rpm)"
    # The component list of this tree's build: the source reprotest copies
    # has no build/.
    command="$command && sh packaging/rpm/build $arch '$folder/netid' '$folder/third-party' '$top/build/components/linux-$arch'"
    names="$names $name"
done
[ -n "$names" ] || { rpm_tally; exit; }
# shellcheck disable=SC2046,SC2086 # one word per RPM
reprotest_build "$again" +all,-user_group "$command" $(printf 'dist/%s ' $names) \
    || fail_now "built twice under reprotest's variations,$names differ, or a build failed (its log: $again/log)"
pass "built twice under reprotest's variations,$names have the same bytes"
for name in $names; do
    if ! sh "$top/dev/compare" "$dist/$name" "$again/store/control/source-root/dist/$name"; then
        made_at=$(rpm -qp --qf '%{BUILDTIME}' "$dist/$name")
        [ "$made_at" = "$(netid_commit_time)" ] \
            || log "the commit is no longer the one $name was made from (build time $made_at)"
        fail "made again, $name differs from the release's"
    else
        pass "made again, $name is byte for byte the release's"
    fi
done
rpm_tally
