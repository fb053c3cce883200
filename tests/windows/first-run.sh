#!/bin/sh
# netid.exe as a user first runs it under a given Wine, on the host
# dev/test-host.sh lays out (packaging/windows/tests/own-network.sh runs
# this in its namespaces): in a fresh Wine prefix, in a folder holding an
# earlier interfaces.txt. It must exit with status 0, print nothing, leave
# nothing but interfaces.txt, and write a report that REPORTCHECK_EXE
# accepts (the addresses and host name of Wine's ipconfig /all) and that
# holds the host as laid out: every address of the layout (the ones
# own-network.sh found ip -o addr to list), each once, the link-local
# ones with a scope (Wine names the interfaces itself, so its name is not
# compared), and the host and domain names the layout set. A refusal
# fails.
#   first-run.sh NETID_EXE REPORTCHECK_EXE WINE
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
netid=$(realpath "$1")
reportcheck=$(realpath "$2")
wine=$3

log_name=first-run
. "$top/dev/lib.sh"
. "$top/dev/test-host.sh"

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
printf '1. 10.0.0.1 Type: IPv4\r\nHost name: before\r\nDomain name: \r\n' > "$work/cwd/interfaces.txt"
status=0
(cd "$work/cwd" && "$wine" "$netid" > "$work/out" 2> "$work/err") || status=$?
# Wine's services, started by the run, would keep writing to its stderr.
wineserver -k 2>/dev/null || true
wineserver -w

[ "$status" -eq 0 ] || fail_now "netid.exe exited with status $status: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail_now "netid.exe printed on stdout: $(cat "$work/out")"
[ ! -s "$work/err" ] || fail_now "netid.exe printed on stderr: $(cat "$work/err")"
left=$(cd "$work/cwd" && ls -A)
[ "$left" = interfaces.txt ] || fail_now "the working directory holds: $left"
report=$work/cwd/interfaces.txt
"$wine" "$reportcheck" "$report" || fail_now "the report is not what ipconfig /all shows (above)"

# The layout's view: ADDRESS TYPE a line, a link-local one with "%", sorted.
test_host_addresses | sed 's|/.*||' | awk '
    /^fe80:/ { print $0 "% IPv6"; next }
    /:/ { print $0 " IPv6"; next }
    { print $0 " IPv4" }' | sort > "$work/laid-out"
tr -d '\r' < "$report" | sed -n 's/^[0-9]*\. \([^ %]*\)\(%\)\{0,1\}[^ ]* Type: \(.*\)$/\1\2 \3/p' \
    | sort > "$work/listed"
diff "$work/laid-out" "$work/listed" > "$work/diff" \
    || fail_now "the report's addresses are not the layout's (< laid out, > listed): $(cat "$work/diff")"
tr -d '\r' < "$report" | tail -n 2 > "$work/names"
printf 'Host name: %s\nDomain name: %s\n' "$test_host_name" "$test_host_domain" > "$work/laid-out-names"
cmp -s "$work/laid-out-names" "$work/names" \
    || fail_now "the report's names are not the layout's ($test_host_name, $test_host_domain): $(cat "$work/names")"
echo "first-run: netid.exe exited with status 0 and wrote the report of the host as laid out, which ipconfig /all shows"
