# Sourced by the tests that run a self-contained netid on the host
# dev/test-host.sh lays out (roots.sh, empty-root.sh, opens.sh), with
# their arguments TARBALL EXPECTED_REPORT and log_name set. Opens as every
# artefact test does (packaging/tests/opening.sh: usage, by default
# "TARBALL EXPECTED_REPORT"), sources dev/test-host.sh, makes the host,
# and removes it and the work folder on exit. Sets:
#   given            TARBALL's path (opens.sh takes a netid binary too)
#   folder           the tarball's one folder, netid-VERSION
#   expected_report  EXPECTED_REPORT's path, for test_host_exec
#   here, top        this folder, the source tree
#   work             a scratch folder of the test's own
# take_netid FILE puts the tarball's netid (or the binary given) at FILE,
# and sets runner to what starts it there (./runner).
# shellcheck shell=sh

usage=${usage:-TARBALL EXPECTED_REPORT}
# shellcheck source=packaging/tests/opening.sh
. "$(dirname "$0")/../../tests/opening.sh"
given=$(realpath "$1")
expected_report=$(realpath "$2")
here=$artefact/tests
. "$top/dev/test-host.sh"
# shellcheck disable=SC2154 # log_name: set by the sourcing script
work=$(mktemp -d "${TMPDIR:-/tmp}/netid-$log_name.XXXXXX")

cleanup() {
    test_host_down
    rm -rf "$work"
}
trap cleanup EXIT

folder=
case $given in
*.tar.gz) folder=$(tar -tzf "$given" | head -n 1 | cut -d/ -f1) ;;
esac

take_netid() {
    if [ -n "$folder" ]; then
        tar -C "$work" -xzf "$given" "$folder/netid"
        mv "$work/$folder/netid" "$1"
    else
        cp "$given" "$1"
    fi
    # shellcheck disable=SC2034 # for the sourcing script
    runner=$(sh "$here/runner" "$1")
}

# The namespace's name is the test's and the process's own, so that the
# tests can run side by side.
test_host_up "netid-$log_name-$$"
