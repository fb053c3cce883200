#!/bin/sh
# netid.exe as a user first runs it under a given Wine: in a fresh Wine
# prefix, in a folder holding an earlier interfaces.txt. One of two things
# must happen:
#   report:  status 0, nothing printed, and a report that REPORTCHECK_EXE
#            accepts (the addresses and host name of Wine's ipconfig /all);
#   refused: status 1, the one line "netid: cannot read the network
#            interfaces" on stderr, nothing on stdout, and the earlier
#            interfaces.txt byte for byte as it was (a Wine whose
#            GetAdaptersAddresses fails every query netid makes).
# Anything else fails. The outcome's word goes to OUTCOME_FILE, when given.
#   report-or-refusal.sh NETID_EXE REPORTCHECK_EXE WINE [OUTCOME_FILE]
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
netid=$(realpath "$1")
reportcheck=$(realpath "$2")
wine=$3
outcome_file=${4:-}

log_name=report-or-refusal
. "$top/dev/lib.sh"

work=$(mktemp -d)
cleanup() {
    [ -z "${WINEPREFIX:-}" ] || wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=packaging/windows/wine-env.sh
. "$top/packaging/windows/wine-env.sh"
wine_environment "$work/prefix"

mkdir "$work/cwd"
printf '1. 10.0.0.1 Type: IPv4\r\nHost name: before\r\nDomain name: \r\n' > "$work/earlier"
cp "$work/earlier" "$work/cwd/interfaces.txt"
status=0
(cd "$work/cwd" && "$wine" "$netid" > "$work/out" 2> "$work/err") || status=$?
# Wine's services, started by the run, would keep writing to its stderr.
wineserver -k 2>/dev/null || true
wineserver -w

[ ! -s "$work/out" ] || fail_now "netid.exe printed on stdout (status $status): $(cat "$work/out")"
left=$(cd "$work/cwd" && ls -A)
[ "$left" = interfaces.txt ] || fail_now "the working directory holds (status $status): $left"
case $status in
0)
    [ ! -s "$work/err" ] || fail_now "netid.exe printed on stderr: $(cat "$work/err")"
    "$wine" "$reportcheck" "$work/cwd/interfaces.txt" || fail_now "the report is not what ipconfig /all shows (above)"
    outcome=report
    echo "report-or-refusal: netid.exe exited with status 0 and wrote the report ipconfig /all shows"
    ;;
1)
    printf 'netid: cannot read the network interfaces\r\n' > "$work/message"
    cmp -s "$work/message" "$work/err" || fail_now "netid.exe exited with status 1 and printed, instead of the one line '$(cat "$work/message")': $(cat "$work/err")"
    cmp -s "$work/earlier" "$work/cwd/interfaces.txt" || fail_now "netid.exe exited with status 1 but changed the earlier report"
    outcome=refused
    echo "report-or-refusal: netid.exe exited with status 1, said it cannot read the network interfaces, and left the earlier report as it was"
    ;;
*) fail_now "netid.exe exited with status $status: $(cat "$work/err")" ;;
esac
[ -z "$outcome_file" ] || echo "$outcome" > "$outcome_file"
