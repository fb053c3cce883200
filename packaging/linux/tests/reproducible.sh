#!/bin/sh
# The self-contained tarballs are reproducible: packaging/linux/dist run a
# second time from the same commit, with another output folder (so the
# Debian 11 build root lies at another path on this machine) and another
# dist folder, AGAIN/build and AGAIN/dist (AGAIN: build/linux-static-again),
# makes each TARBALL again with the same bytes (dev/compare; diffoscope's
# report of a difference goes beside the second tarball). The static Qts
# come from the cache both builds share.
#   packaging/linux/tests/reproducible.sh TARBALL...      (as root)
set -eu
log_name=linux-reproducible usage="TARBALL..."
# shellcheck source=packaging/tests/opening.sh
. "$(dirname "$0")/../../tests/opening.sh"
again=$top/build/linux-static-again

rm -rf "$again"
mkdir -p "$again"
LINUX_STATIC_BUILD_DIR=$again/build DIST_DIR=$again/dist sh "$top/packaging/linux/dist" > "$again/log" 2>&1 \
    || { tail -20 "$again/log" >&2; fail_now "the second build failed (its log: $again/log)"; }
for tarball in "$@"; do
    if sh "$top/dev/compare" "$tarball" "$again/dist/$(basename "$tarball")"; then
        pass "made again, $(basename "$tarball") has the same bytes"
    else
        fail "made again, $(basename "$tarball") differs"
    fi
done
tally
