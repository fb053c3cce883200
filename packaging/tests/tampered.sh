#!/bin/sh
# A release folder changed after it was made fails verify-release, which
# names what changed: for each file SHA256SUMS lists, a copy of DIST with
# one byte of that file changed (the middle one), and one without the
# file; packaging/verify-release --no-rebuild must fail on each, naming
# the file. The copy links every other file to DIST's.
#   packaging/tests/tampered.sh DIST
set -eu
log_name=tampered usage="DIST"
# shellcheck source=packaging/tests/opening.sh
. "$(dirname "$0")/opening.sh"

dist=$(cd "$1" && pwd)
[ -f "$dist/SHA256SUMS" ] || fail_now "no $dist/SHA256SUMS"
work=$(mktemp -d "${TMPDIR:-/tmp}/netid-tampered.XXXXXX")
trap 'rm -rf "$work"' EXIT

# try WHAT NAME: verify-release on $work/copy, which must fail naming NAME.
try() {
    if sh "$top/packaging/verify-release" --no-rebuild "$work/copy" > "$work/log" 2>&1; then
        fail "$2 $1: verify-release passes"
    elif grep -q "^$2: FAILED" "$work/log"; then
        pass "$2 $1: verify-release fails, naming it"
    else
        fail "$2 $1: verify-release fails without naming it: $(tail -3 "$work/log" | xargs)"
    fi
}

# copy_without NAME: $work/copy, DIST's files linked but NAME.
copy_without() {
    rm -rf "$work/copy" && mkdir "$work/copy"
    for file in "$dist"/*; do ln -s "$file" "$work/copy/"; done
    rm "$work/copy/$1"
}

listed=$(sed 's/^[0-9a-f]* [ *]//' "$dist/SHA256SUMS")
for name in $listed; do
    copy_without "$name"
    /usr/bin/python3 - "$dist/$name" "$work/copy/$name" << 'EOF_'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[len(data) // 2] ^= 0x01
open(sys.argv[2], "wb").write(data)
EOF_
    try "with one byte changed" "$name"
done
# One file left out: the first one listed.
name=$(echo "$listed" | head -1)
copy_without "$name"
try "left out" "$name"
tally
