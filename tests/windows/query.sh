#!/bin/sh
# A failed interface query: netid.exe under Wine with a stand-in
# iphlpapi.dll (iphlpstub.cpp) in the system32 of a throwaway copy of the
# tests' Wine prefix, Wine told to prefer it to its own, and Wine's own
# iphlpapi.dll beside it as iphlpreal.dll, which it forwards to.
#   failing: GetAdaptersAddresses always fails; netid.exe must exit with
#            status 1, print one line on stderr, and leave an earlier
#            interfaces.txt byte for byte as it was.
#   flaky:   only the first query fails; netid.exe must exit with status 0,
#            print nothing, and write the whole report (what ipconfig /all
#            shows, asked with Wine's own iphlpapi.dll).
#   prefixes: every query for the adapters' prefix lists fails with
#            ERROR_INVALID_DATA (Wine 10.0's answer to Qt's query), every
#            other is answered: the same as flaky.
# First, a run under Wine's loader log shows that it is the stand-in that
# netid.exe loads and that it failed netid.exe's query.
#   query.sh failing|flaky|prefixes NETID_EXE STUB_DLL REPORTCHECK_EXE WINE
set -eu
kind=$1 netid=$2 stub=$3 reportcheck=$4 wine=$5

top=$(cd "$(dirname "$0")/../.." && pwd)
log_name=query-$kind
. "$top/dev/lib.sh"
case $kind in failing | flaky | prefixes) ;; *) fail_now "no such case: $kind" ;; esac

source=${WINEPREFIX:-$HOME/.wine}
[ -f "$source/system.reg" ] || fail_now "no Wine prefix in $source to copy"
work=$(mktemp -d)
prefix=$work/prefix
cleanup() {
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
cp -a "$source" "$prefix"
system32=$prefix/drive_c/windows/system32
[ -f "$system32/iphlpapi.dll" ] || fail_now "the Wine prefix has no system32/iphlpapi.dll"
mv "$system32/iphlpapi.dll" "$system32/iphlpreal.dll"
cp "$stub" "$system32/iphlpapi.dll"
mkdir "$work/probe" "$work/cwd"

# run DIR DEBUG: netid.exe in DIR, in the throwaway prefix, with the
# stand-in preferred and the Wine debug channels DEBUG; its output in
# DIR.out and DIR.err. Wine's services, started by the run, go with it: they
# would keep writing to its stderr.
run() {
    status=0
    (cd "$1" && WINEPREFIX=$prefix WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}iphlpapi=n,b" WINEDEBUG=$2 \
        "$wine" "$netid" > "$1.out" 2> "$1.err") || status=$?
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    WINEPREFIX=$prefix wineserver -w
}

run "$work/probe" +pid,+loaddll,+debugstr
log=$work/probe.err
pid=$(sed -n 's/^\([0-9a-f]*\):.*Loaded L".*\\netid\.exe" at.*/\1/p' "$log" | head -n 1)
[ -n "$pid" ] || fail_now "Wine's loader log names no netid.exe process (status $status): $(tail -5 "$log")"
grep "^$pid:.*Loaded L" "$log" | grep -iF 'system32\\iphlpapi.dll" at' | grep -q ': native$' \
    || fail_now "netid.exe did not load the stand-in iphlpapi.dll: $(grep -i iphlp "$log" || true)"
grep -q "^$pid:.*debugstr.*iphlpapi stub: GetAdaptersAddresses fails" "$log" \
    || fail_now "the stand-in failed no query of netid.exe (status $status)"
echo "netid.exe loaded the stand-in from system32, which failed $(grep -c "^$pid:.*iphlpapi stub: GetAdaptersAddresses fails" "$log") of its calls"

printf '1. 10.0.0.1 Type: IPv4\r\nHost name: before\r\nDomain name: \r\n' > "$work/earlier"
cp "$work/earlier" "$work/cwd/interfaces.txt"
run "$work/cwd" -all
[ ! -s "$work/cwd.out" ] || fail_now "netid.exe printed on stdout: $(cat "$work/cwd.out")"
left=$(cd "$work/cwd" && ls -A)
[ "$left" = interfaces.txt ] || fail_now "the working directory holds: $left"
if [ "$kind" = failing ]; then
    [ "$status" -eq 1 ] || fail_now "netid.exe exited with status $status, not 1, when no interface could be read"
    printf 'netid: cannot read the network interfaces\r\n' > "$work/message"
    cmp -s "$work/message" "$work/cwd.err" || fail_now "expected the one line '$(cat "$work/message")' on stderr, got: $(cat "$work/cwd.err")"
    cmp "$work/earlier" "$work/cwd/interfaces.txt" || fail_now "netid.exe changed the earlier report"
    echo "netid.exe exited with status 1, said why, and left the earlier report as it was"
else
    [ "$status" -eq 0 ] || fail_now "netid.exe exited with status $status after a failed query: $(cat "$work/cwd.err")"
    [ ! -s "$work/cwd.err" ] || fail_now "netid.exe printed on stderr: $(cat "$work/cwd.err")"
    "$wine" "$reportcheck" "$work/cwd/interfaces.txt" || fail_now "the report is not the whole one"
    echo "netid.exe asked again and wrote the whole report"
fi
