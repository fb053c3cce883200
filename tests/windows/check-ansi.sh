#!/bin/sh
# Under Wine, with a host name outside ASCII (set in a UTS namespace of its
# own): the report must be written in the ANSI code page, here Windows-1252,
# with CR LF line ends.
#   check-ansi.sh NETID_EXE
set -eu
exe=$1

if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null; then
    echo "check-ansi: skipped: setting a host name needs root and util-linux's unshare"
    exit 77
fi

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# "hé" in UTF-8, as the kernel holds it; Wine reads it in the Unix locale's
# encoding, and Windows-1252 writes é as the one byte E9.
LC_ALL=C.UTF-8 unshare --uts sh -c '
    printf "h\303\251-netid" > /proc/sys/kernel/hostname
    cd "$1" && wine "$2"' sh "$dir" "$exe"

line=$(grep -a '^Host name: ' "$dir/interfaces.txt" | od -An -c | tr -s ' ')
expected=$(printf 'Host name: h\351-netid\r\n' | od -An -c | tr -s ' ')
if [ "$line" != "$expected" ]; then
    echo "check-ansi: the host name line is not in Windows-1252 with CR LF:" >&2
    echo "  got:     $line" >&2
    echo "  expected:$expected" >&2
    exit 1
fi
echo "check-ansi: the host name line is Windows-1252, ending in CR LF"
