#!/bin/sh
# The Windows zip is reproducible: made a second time from the same commit,
# in another build folder and into another dist folder (AGAIN, default
# build/windows-dist-again: AGAIN/source, AGAIN/build, AGAIN/dist), it has
# the same bytes as ZIP (dev/compare; diffoscope's report of a difference
# goes beside the second zip). The second build does not run the CTest
# suite again: its zip is made only to be compared.
#   packaging/windows/tests/reproducible.sh ZIP [AGAIN]
set -eu
log_name=windows-zip-reproducible usage="ZIP [AGAIN]"
# shellcheck source=packaging/tests/opening.sh
. "$(dirname "$0")/../../tests/opening.sh"
zip=$(readlink -f "$1")
again=$(realpath -m "${2:-$top/build/windows-dist-again}")

rm -rf "$again"
mkdir -p "$again"
WINDOWS_DIST_BUILD_DIR=$again DIST_DIR=$again/dist sh "$top/packaging/windows/dist" --no-tests > "$again/log" 2>&1 \
    || { tail -20 "$again/log" >&2; fail_now "the second build failed (its log: $again/log)"; }
if ! sh "$top/dev/compare" "$zip" "$again/dist/$(basename "$zip")"; then
    made_from=$(unzip -p "$zip" third-party/Qt-SOURCE.txt | sed -n 's/^commit \([0-9a-f]*\).*/\1/p')
    [ "$made_from" = "$(netid_commit)" ] || log "the commit is no longer $made_from, the one the first was made from"
    fail_now "made again, $(basename "$zip") differs"
fi
pass "made again, $(basename "$zip") has the same bytes"
