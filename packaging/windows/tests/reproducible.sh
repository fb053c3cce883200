#!/bin/sh
# The Windows zip is reproducible: reprotest builds it twice from the commit
# (packaging/windows/dist --no-tests: the zip is made only to be compared,
# so the CTest suite is not run again), varying between the two builds the
# build path, the time (faketime), the locale, time zone, umask, the order
# the file system lists a folder in (disorderfs), HOME, PATH, the
# environment, the kernel's name and version, ASLR and the number of CPUs;
# both zips must have the same bytes (diffoscope says where not), and those
# of ZIP, the release's. Left out: the host names
# (packaging/tests/opening.sh says why), and the user, as every build here
# is root's and reprotest has no other user to switch to. The static Qt
# comes from the cache both builds share.
#   packaging/windows/tests/reproducible.sh ZIP [AGAIN]
#   (AGAIN: the work folder, default build/windows-dist-again)
set -eu
log_name=windows-zip-reproducible usage="ZIP [AGAIN]"
# shellcheck source=packaging/tests/opening.sh
. "$(dirname "$0")/../../tests/opening.sh"
zip=$(readlink -f "$1")
again=$(realpath -m "${2:-$top/build/windows-dist-again}")
name=$(basename "$zip")

reprotest_build "$again" +all,-user_group \
    'sh packaging/windows/dist --no-tests' "dist/$name" \
    || fail_now "built twice under reprotest's variations, $name differs, or a build failed (its log: $again/log)"
pass "built twice under reprotest's variations, $name has the same bytes"
if ! sh "$top/dev/compare" "$zip" "$again/store/control/source-root/dist/$name"; then
    made_from=$(unzip -p "$zip" third-party/Qt-SOURCE.txt | sed -n 's/^commit \([0-9a-f]*\).*/\1/p')
    [ "$made_from" = "$(netid_commit)" ] || log "the commit is no longer $made_from, the one the first was made from"
    fail_now "made again, $name differs from the release's"
fi
pass "made again, $name has the release's bytes"
