#!/bin/sh
# A disk that fills in the middle of a line: netid.exe under Wine, on a
# host of some 200 addresses (network and mount namespaces of the test's
# own, with a throwaway copy of the tests' Wine prefix whose wineserver
# starts there; Wine's settings are the caller's, packaging/windows/
# wine-env.sh's), writes in a tmpfs of one page, which its report outgrows.
# First the whole report, written elsewhere, must be what ipconfig /all
# shows (reportcheck). Then on the tmpfs netid.exe must exit with status 1,
# give one line on stderr naming the file and the system's reason, and
# leave that report's whole lines that fit and nothing of the next.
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

# shellcheck disable=SC2016 # the inner sh expands them
unshare --net --mount sh -euc '
    work=$1 netid=$2 reportcheck=$3 wine=$4
    ip link set lo up
    ip link add br0 type bridge
    ip link set br0 addrgenmode none
    ip link set br0 up
    i=1
    while [ $i -le 200 ]; do ip addr add "10.5.0.$i/16" dev br0; i=$((i + 1)); done
    mount -t tmpfs -o size=4k netid-full "$work/small"
    head -c 65536 /dev/zero > "$work/small/fill" 2> /dev/null || true
    wc -c < "$work/small/fill" > "$work/capacity"
    rm "$work/small/fill"
    export WINEPREFIX=$work/prefix
    (cd "$work/whole" && "$wine" "$netid") || { echo "netid.exe failed on a roomy disk" >&2; exit 1; }
    judged=0
    "$wine" "$reportcheck" "$work/whole/interfaces.txt" > "$work/judged" 2>&1 || judged=$?
    echo "$judged" > "$work/judged.status"
    status=0
    (cd "$work/small" && "$wine" "$netid" > "$work/stdout" 2> "$work/stderr") || status=$?
    echo "$status" > "$work/status"
    cat "$work/small/interfaces.txt" > "$work/cut" 2> /dev/null || : > "$work/cut"
    wineserver -k 2> /dev/null || true
    wineserver -w' sh "$work" "$netid" "$reportcheck" "$wine" || fail_now "the run failed"

[ "$(cat "$work/judged.status")" -eq 0 ] \
    || fail_now "the whole report is not what ipconfig /all shows: $(cat "$work/judged")"
capacity=$(cat "$work/capacity")
whole=$(wc -c < "$work/whole/interfaces.txt")
{ [ "$capacity" -gt 0 ] && [ "$whole" -gt "$capacity" ]; } \
    || fail_now "the report ($whole bytes) does not outgrow the tmpfs ($capacity bytes)"
# The whole lines of the report that fit, CR LF and all.
head -c "$capacity" "$work/whole/interfaces.txt" > "$work/head"
[ "$(tail -c 1 "$work/head" | od -An -c | tr -d ' ')" != '\n' ] \
    || fail_now "the tmpfs ends on a line's end: the test needs it to end inside a line"
sed '$d' "$work/head" > "$work/expected"

[ "$(cat "$work/status")" -eq 1 ] || fail_now "netid.exe exited with status $(cat "$work/status"), not 1, on a full disk"
[ ! -s "$work/stdout" ] || fail_now "netid.exe printed on stdout: $(cat "$work/stdout")"
message=$(tr -d '\r' < "$work/stderr")
[ "$(wc -l < "$work/stderr")" -eq 1 ] || fail_now "expected one line on stderr, got: $message"
reason=${message#netid: cannot write interfaces.txt: }
{ [ "$reason" != "$message" ] && [ -n "$reason" ] && [ "$reason" != "Unknown error" ]; } \
    || fail_now "the message must name the file and the system's reason: $message"
cmp -s "$work/expected" "$work/cut" \
    || fail_now "interfaces.txt ($(wc -c < "$work/cut") bytes) is not the report's $(wc -l < "$work/expected") whole lines that fit ($(wc -c < "$work/expected") bytes)"
echo "full-disk: $(wc -l < "$work/expected") whole lines of $(wc -l < "$work/whole/interfaces.txt") kept on a tmpfs of $capacity bytes; netid.exe said: $message"
