#!/bin/sh
# Checks the self-contained netid as its users get it: the tarball
# unpacked in a fresh folder of a fresh minimal Debian 11, 12 and 13 root
# (dev/debian-root) that has no Qt, and netid started there on the host
# dev/test-host.sh lays out: it must exit 0, print nothing, and write the
# report that EXPECTED_REPORT (tests/expected_report) gives there, byte for
# byte, which must in turn be the report of the host as laid out.
#   packaging/linux/tests/roots.sh TARBALL EXPECTED_REPORT      (as root)
set -eu

tarball=$(realpath "$1")
expected_report=$(realpath "$2")
top=$(cd "$(dirname "$0")/../../.." && pwd)
. "$top/dev/test-host.sh"
suites="bullseye bookworm trixie"
work=$(mktemp -d "${TMPDIR:-/tmp}/netid-dist-test.XXXXXX")
failures=0

cleanup() {
    test_host_down
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

test_host_up "netid-dist-$$"
for suite in $suites; do
    root=$work/$suite
    out=$work/$suite.out
    sh "$top/dev/debian-root" "$suite" "$root"
    qt=$(find "$root" -name 'libQt5Core*' -o -name 'libQt6Core*' | head -n 1)
    [ -z "$qt" ] || { fail "$suite: the root is to have no Qt, but has $qt"; continue; }
    folder=$(mktemp -d "$root/root/unpacked.XXXXXX")
    tar -C "$folder" -xzf "$tarball"
    dir=/root/$(basename "$folder")/$(tar -tzf "$tarball" | head -n 1 | cut -d/ -f1)
    test_host_run "$root" "$out" "cd $dir && exec ./netid"
    if test_host_check "$out" "$root$dir/interfaces.txt"; then
        echo "PASS: $suite: netid wrote the expected report, printed nothing and exited 0"
    else
        fail "$suite: see above"
    fi
    rm -rf "$root"
done

count=$(echo "$suites" | wc -w)
echo "$((count - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
