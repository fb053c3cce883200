#!/bin/sh
# A disk that fills while the report is written: netid.exe under Wine, on a
# host of some 400 addresses (network and mount namespaces of the test's
# own, with a throwaway copy of the tests' Wine prefix whose wineserver
# starts there; Wine's settings are the caller's, packaging/windows/
# wine-env.sh's), writes in a tmpfs of two pages, one of them taken by an
# earlier report, which the new report outgrows. First the whole report,
# written elsewhere, must be what ipconfig /all shows (reportcheck). Then
# on the tmpfs netid.exe must exit with status 1, give one line on stderr
# naming the file and the system's reason, and leave the earlier report
# byte for byte and nothing of its own.
#   full-disk.sh NETID_EXE REPORTCHECK_EXE WINE      (as root, else skipped)
set -eu
netid=$1 reportcheck=$2 wine=$3

top=$(cd "$(dirname "$0")/../.." && pwd)
log_name=full-disk
. "$top/dev/lib.sh"
if [ "$(id -u)" -ne 0 ]; then
    echo "full-disk: skipped: making the namespaces and the tmpfs needs root"
    exit 77
fi
source=${WINEPREFIX:-$HOME/.wine}
[ -f "$source/system.reg" ] || fail_now "no Wine prefix in $source to copy"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -a "$source" "$work/prefix"
mkdir "$work/whole" "$work/small"
printf '1. 10.0.0.1 Type: IPv4\r\nHost name: before\r\nDomain name: \r\n' > "$work/earlier"

# shellcheck disable=SC2016 # the inner sh expands them
unshare --net --mount sh -euc '
    work=$1 netid=$2 reportcheck=$3 wine=$4
    ip link set lo up
    ip link add br0 type bridge
    ip link set br0 addrgenmode none
    ip link set br0 up
    i=1
    while [ $i -le 400 ]; do ip addr add "10.5.$((i / 256)).$((i % 256))/16" dev br0; i=$((i + 1)); done
    mount -t tmpfs -o size=8k netid-full "$work/small"
    cp "$work/earlier" "$work/small/interfaces.txt"
    export WINEPREFIX=$work/prefix
    (cd "$work/whole" && "$wine" "$netid") || { echo "netid.exe failed on a roomy disk" >&2; exit 1; }
    judged=0
    "$wine" "$reportcheck" "$work/whole/interfaces.txt" > "$work/judged" 2>&1 || judged=$?
    echo "$judged" > "$work/judged.status"
    status=0
    (cd "$work/small" && "$wine" "$netid" > "$work/stdout" 2> "$work/stderr") || status=$?
    echo "$status" > "$work/status"
    cat "$work/small/interfaces.txt" > "$work/left" 2> /dev/null || : > "$work/left"
    (cd "$work/small" && ls -A) > "$work/entries"
    wineserver -k 2> /dev/null || true
    wineserver -w' sh "$work" "$netid" "$reportcheck" "$wine" || fail_now "the run failed"

[ "$(cat "$work/judged.status")" -eq 0 ] \
    || fail_now "the whole report is not what ipconfig /all shows: $(cat "$work/judged")"
whole=$(wc -c < "$work/whole/interfaces.txt")
[ "$whole" -gt 8192 ] || fail_now "the report ($whole bytes) does not outgrow the tmpfs"

[ "$(cat "$work/status")" -eq 1 ] || fail_now "netid.exe exited with status $(cat "$work/status"), not 1, on a full disk"
[ ! -s "$work/stdout" ] || fail_now "netid.exe printed on stdout: $(cat "$work/stdout")"
message=$(tr -d '\r' < "$work/stderr")
[ "$(wc -l < "$work/stderr")" -eq 1 ] || fail_now "expected one line on stderr, got: $message"
reason=${message#netid: cannot write interfaces.txt: }
{ [ "$reason" != "$message" ] && [ -n "$reason" ] && [ "$reason" != "Unknown error" ]; } \
    || fail_now "the message must name the file and the system's reason: $message"
cmp -s "$work/earlier" "$work/left" \
    || fail_now "interfaces.txt ($(wc -c < "$work/left") bytes) is not the earlier report"
[ "$(cat "$work/entries")" = interfaces.txt ] \
    || fail_now "the folder holds: $(cat "$work/entries")"
echo "full-disk: the earlier report kept, and nothing else, on a tmpfs the $whole-byte report outgrew; netid.exe said: $message"
