#!/bin/sh
# netid.exe and its debug file (whose checksum the exe carries) name none of
# the folders they were built from on this machine: the source and build
# trees, the static Qt's folder and the work folders it was built in. Only
# then does another machine, or another cache folder, build the same bytes.
#   check-paths.sh NETID_EXE PATH...
set -eu
exe=$1
shift

top=$(cd "$(dirname "$0")/../.." && pwd)
log_name=check-paths
. "$top/dev/lib.sh"

for file in "$exe" "$exe.debug"; do
    [ -s "$file" ] || fail_now "$file is missing or empty"
    # Wide strings too: mingw's assert() keeps __FILE__ as UTF-16.
    text=$({ strings -a "$file"; strings -a -e l "$file"; })
    [ -n "$text" ] || fail_now "found no strings at all in $file"
    for path in "$@"; do
        found=$(printf '%s\n' "$text" | grep -F -- "$path" | head -n 3) || true
        [ -z "$found" ] || fail_now "$(basename "$file") names $path:
$found"
    done
done
echo "netid.exe and netid.exe.debug name none of: $*"
