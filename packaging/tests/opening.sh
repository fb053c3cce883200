# The opening of a release artefact's test (packaging/ARTEFACT/tests/*.sh,
# packaging/tests/*.sh for the release as a whole, or fleet/tests/*.sh for
# the collection), sourced with log_name
# set and usage naming its arguments:
#   log_name=deb-install usage="EXPECTED_REPORT ARCH FOLDER..."
#   . "$(dirname "$0")/../../tests/opening.sh"
# Sources dev/lib.sh and sets top (the source tree) and artefact (the test's
# packaging/ARTEFACT folder; packaging/ itself for packaging/tests, fleet/
# for fleet/tests); stops
# with the usage when the arguments do not fit it: [WORD] may be left out,
# WORD... repeated, [WORD...] both.
# shellcheck shell=sh

artefact=$(cd "$(dirname "$0")/.." && pwd)
case $artefact in
*/packaging | */fleet) top=$(dirname "$artefact") ;;
*) top=$(cd "$artefact/../.." && pwd) ;;
esac
. "$top/dev/lib.sh"

opening_fits() { # COUNT: whether COUNT arguments fit usage
    # shellcheck disable=SC2154 # usage: set by the sourcing script
    echo "$usage" | awk -v count="$1" '{
        for (i = 1; i <= NF; i++)
            if ($i ~ /^\[.*\.\.\.\]$/) most += 1000
            else if ($i ~ /^\[/) most++
            else if ($i ~ /\.\.\.$/) { least++; most += 1000 }
            else { least++; most++ }
    }
    END { exit !(count >= least && count <= most) }'
}
opening_fits $# || die "usage: ${artefact#"$top/"}/tests/$(basename "$0") $usage"

# reprotest_build AGAIN VARIATIONS COMMAND ARTEFACT...: the commit, as
# unpack_source gives it (AGAIN/source; AGAIN is made afresh), built twice
# by Debian's reprotest, which varies VARIATIONS (its --variations; never
# the host names, see below) between the two builds, runs COMMAND (a sh
# command line) at the top of a copy of the tree each time, and compares
# each ARTEFACT (a path in that tree), with diffoscope where they differ.
# NETID_CACHE and JOBS are given to COMMAND as they are here, so that a
# varied HOME still finds the cache; the folders the scripts write to are
# the copy's own (DIST_DIR and the build folders' variables are unset).
# reprotest's output goes to AGAIN/log, the control build's artefacts to
# AGAIN/store/control/source-root/ARTEFACT; returns reprotest's status.
reprotest_build() {
    again=$1 variations=$2 command=$3
    shift 3
    sh "$top/dev/ensure-packages" reprotest
    rm -rf "$again"
    mkdir -p "$again"
    unpack_source "$again/source"
    jobs=${JOBS:-4}
    log "reprotest --variations=$variations: $command"
    status=0
    # Never the host and domain names: reprotest varies them in a user
    # namespace where only root is mapped, and unpacking Qt's source,
    # whose files have owners, fails there, or else through sudo -h,
    # which Debian 12's sudo takes for a remote host.
    reprotest --variations="$variations" --vary=-domain_host --min-cpus="$jobs" \
        --store-dir="$again/store" \
        -c "unset DIST_DIR WINDOWS_BUILD_DIR WINDOWS_DIST_BUILD_DIR LINUX_STATIC_BUILD_DIR
            NETID_CACHE='$netid_cache' JOBS=$jobs; export NETID_CACHE JOBS; $command" \
        "$again/source" "$*" -- null > "$again/log" 2>&1 || status=$?
    [ "$status" -eq 0 ] || tail -60 "$again/log" >&2
    return "$status"
}

# reprotest_release_file AGAIN COMMAND FILE: the release's FILE, which
# COMMAND makes in dist/ of the tree, made twice by reprotest_build under
# every variation but the user (every build here is root's, and reprotest
# has no other user to switch to), then compared with FILE; says each as a
# PASS or FAIL line, and stops when the two builds differ.
reprotest_release_file() {
    name=$(basename "$3")
    reprotest_build "$1" +all,-user_group "$2" "dist/$name" \
        || fail_now "made twice under reprotest's variations, $name differs, or a build failed (its log: $1/log)"
    pass "made twice under reprotest's variations, $name has the same bytes"
    if sh "$top/dev/compare" "$3" "$1/store/control/source-root/dist/$name"; then
        pass "made again, $name has the release's bytes"
    else
        fail "made again, $name differs from the release's"
    fi
}
