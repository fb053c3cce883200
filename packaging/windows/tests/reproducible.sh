#!/bin/sh
# The Windows zip is reproducible: made a second time from the same commit
# (into another folder), it has the same bytes as ZIP.
#   packaging/windows/tests/reproducible.sh ZIP
set -eu

zip=$(readlink -f "$1")
top=$(cd "$(dirname "$0")/../../.." && pwd)
again=$(mktemp -d)
trap 'rm -rf "$again"' EXIT
DIST_DIR=$again sh "$top/packaging/windows/dist" > "$again/log" 2>&1 || { tail -20 "$again/log" >&2; exit 1; }
if ! cmp "$zip" "$again/$(basename "$zip")"; then
    made_from=$(unzip -p "$zip" third-party/Qt-SOURCE.txt | sed -n 's/^commit \([0-9a-f]*\).*/\1/p')
    echo "windows-zip-reproducible: a second $(basename "$zip") differs" >&2
    [ "$made_from" = "$(git -C "$top" rev-parse HEAD)" ] \
        || echo "windows-zip-reproducible: HEAD is no longer $made_from, the commit the first was made from" >&2
    exit 1
fi
echo "windows-zip-reproducible: made again, $(basename "$zip") is byte for byte the same ($(sha256sum < "$zip" | cut -c1-16)…)"
