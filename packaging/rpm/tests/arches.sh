# Sourced by the RPM tests (install.sh, payload.sh, reproducible.sh),
# which take ARCH FOLDER pairs as packaging/rpm/dist does, with log_name
# and usage set: opens as every artefact test does
# (packaging/tests/opening.sh), and sets dist (DIST_DIR, default dist/)
# and version.
#   built ARCH FOLDER   whether FOLDER/netid is built; an architecture
#                       whose netid is not has no RPM to try, and is
#                       skipped, saying so
#   rpm_tally           tally, and a test that tried no RPM at all fails
# shellcheck shell=sh

# shellcheck source=packaging/tests/opening.sh
. "$(dirname "$0")/../../tests/opening.sh"
# shellcheck disable=SC2034 # for the sourcing scripts
dist=${DIST_DIR:-$top/dist}
version=$(netid_version)

built() {
    [ ! -f "$2/netid" ] || return 0
    skip "$1: no $1 netid built in $2 (packaging/linux/build makes it), so no netid-$version-1.$1.rpm to try"
    return 1
}

rpm_tally() {
    [ $((passed + failed)) -gt 0 ] || fail "no RPM to try: no architecture's netid is built"
    tally
}
