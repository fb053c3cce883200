#!/bin/sh
# The collection's tarball is reproducible: reprotest makes it twice from
# the commit (fleet/dist), varying between the two the build path, the
# time (faketime), the locale, time zone, umask, the order the file system
# lists a folder in (disorderfs), HOME, PATH, the environment, the
# kernel's name and version, ASLR and the number of CPUs; the two must
# have the same bytes (diffoscope says where not), and those of
# COLLECTION, the release's. Left out: the host names
# (packaging/tests/opening.sh says why), and the user, as every build here
# is root's and reprotest has no other user to switch to.
#   fleet/tests/reproducible.sh COLLECTION      (as root)
set -eu
log_name=fleet-reproducible usage=COLLECTION
# shellcheck source=packaging/tests/opening.sh
. "$(dirname "$0")/../../packaging/tests/opening.sh"
reprotest_release_file "$top/build/fleet-again" 'sh fleet/dist' "$1"
tally
