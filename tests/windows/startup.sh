#!/bin/sh
# What netid.exe costs to start: under Wine's loader log, it must load no
# DLL that the floor (bench/floor-windows.c, a C program asking Windows
# the same questions) does not, and none of those that an application
# object, the stack protector's default seeding or a version query bring
# in: rsaenh, crypt32, user32, version.
#   startup.sh NETID_EXE FLOOR_EXE WINE
set -eu
netid=$(realpath "$1")
floor=$(realpath "$2")
wine=$3

top=$(cd "$(dirname "$0")/../.." && pwd)
log_name=startup
. "$top/dev/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# loaded PROGRAM: the DLLs Wine's loader reports loading into PROGRAM's
# process, one lower-case name a line, sorted.
loaded() {
    name=$(basename "$1")
    mkdir "$work/$name.cwd"
    (cd "$work/$name.cwd" && WINEDEBUG=+pid,+loaddll "$wine" "$1") > "$work/$name.log" 2>&1 \
        || fail_now "$name failed: $(tail -5 "$work/$name.log")"
    pid=$(grep -F "\\$name\" at" "$work/$name.log" | grep 'Loaded L"' | head -n 1 | cut -d: -f1)
    [ -n "$pid" ] || fail_now "Wine's loader log names no $name process"
    grep "^$pid:.*Loaded L\"" "$work/$name.log" | sed 's/.*Loaded L"\(.*\)" at .*/\1/; s/.*\\//' \
        | tr '[:upper:]' '[:lower:]' | grep -v '\.exe$' | sort -u
}

loaded "$floor" > "$work/floor"
loaded "$netid" > "$work/netid"
[ -s "$work/floor" ] || fail_now "the floor loaded no DLL: the log is not read right"
extra=$(comm -13 "$work/floor" "$work/netid" | xargs)
[ -z "$extra" ] || fail_now "netid.exe loads what the floor does not: $extra"
unwanted=$(grep -xE 'rsaenh\.dll|crypt32\.dll|user32\.dll|version\.dll' "$work/netid" | xargs || true)
[ -z "$unwanted" ] || fail_now "netid.exe loads $unwanted"
echo "startup: netid.exe loads $(xargs < "$work/netid"), all of them the floor's too"
