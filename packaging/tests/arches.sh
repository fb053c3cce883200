# Sourced by the package tests (packaging/rpm/tests/*.sh,
# packaging/deb/tests/*.sh, packaging/tests/packages-reproducible.sh),
# which take ARCH FOLDER pairs as packaging/rpm/dist and packaging/deb/build
# do, with log_name and usage set: opens as every artefact test does
# (packaging/tests/opening.sh), and sets dist (DIST_DIR, default dist/)
# and version.
#   built ARCH FOLDER   whether FOLDER/netid is built; an architecture
#                       whose netid is not has no package to try, and is
#                       skipped, saying so
#   packages_tally      tally, and a test that tried no package at all fails
# shellcheck shell=sh

# From packaging/tests itself, or from packaging/ARTEFACT/tests.
opening=$(dirname "$0")/opening.sh
[ -f "$opening" ] || opening=$(dirname "$0")/../../tests/opening.sh
# shellcheck source=packaging/tests/opening.sh
. "$opening"
# shellcheck disable=SC2034 # for the sourcing scripts
dist=${DIST_DIR:-$top/dist} version=$(netid_version)

built() {
    [ ! -f "$2/netid" ] || return 0
    skip "$1: no $1 netid built in $2 (packaging/linux/build makes it), so no package of it to try"
    return 1
}

packages_tally() {
    [ $((passed + failed)) -gt 0 ] || fail "no package to try: no architecture's netid is built"
    tally
}
