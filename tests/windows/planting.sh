#!/bin/sh
# DLL planting: a twin of every DLL netid.exe loads that is not a KnownDLL,
# planted beside netid.exe and in its working directory, with Wine told to
# prefer a DLL it finds there over its own (as Windows does), must never
# run, and the report must still be right. The control: the same planted
# version.dll beside a program that imports it the ordinary way does run.
#   planting.sh NETID_EXE OBJDUMP KNOWN_DLLS_FILE PLANTED_DIR PROBE_EXE REPORTCHECK_EXE WINE
set -eu
netid=$1 objdump=$2 known=$3 planted=$4 probe=$5 reportcheck=$6 wine=$7

top=$(cd "$(dirname "$0")/../.." && pwd)
log_name=planting
. "$top/dev/lib.sh"
lower() { tr '[:upper:]' '[:lower:]'; }
not_known() { grep -vxF -f "$known"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/app" "$work/cwd"
cp "$netid" "$work/app/netid.exe"

# What netid.exe loads: its static imports, and every DLL Wine's loader
# reports loading into its process in a plain run.
static=$("$objdump" -p "$netid" | sed -n 's/^[[:space:]]*DLL Name: //p' | lower | sed 's/\.dll$//')
(cd "$work/cwd" && WINEDEBUG=+pid,+loaddll "$wine" ../app/netid.exe) > "$work/loaddll.log" 2>&1 \
    || fail_now "netid.exe failed in the plain run: $(tail -5 "$work/loaddll.log")"
pid=$(sed -n 's/^\([0-9a-f]*\):.*Loaded L".*\\netid\.exe" at.*/\1/p' "$work/loaddll.log" | head -n 1)
[ -n "$pid" ] || fail_now "Wine's loader log names no netid.exe process"
loaded=$(sed -n "s/^$pid:.*Loaded L\"\(.*\)\" at .*/\1/p" "$work/loaddll.log" \
    | sed 's/.*\\//' | lower | sed 's/\.dll$//' | grep -v '\.exe$')
# shellcheck disable=SC2086,SC2116 # the list on one line
echo "netid.exe loads: $(echo $loaded)"

twins=$(for dll in "$planted"/*.dll; do [ ! -e "$dll" ] || basename "$dll" .dll; done)
# shellcheck disable=SC2086 # one word per DLL
names=$(printf '%s\n' $static $loaded $twins | sort -u | not_known || true)
[ -n "$names" ] || fail_now "found no DLL to plant"
for name in $names; do
    [ -f "$planted/$name.dll" ] || fail_now "netid.exe loads $name.dll, which no planted twin stands in for"
    cp "$planted/$name.dll" "$work/app/"
    cp "$planted/$name.dll" "$work/cwd/"
done
# shellcheck disable=SC2086 # one word per DLL
overrides="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}$(echo $names | tr ' ' ',')=n,b"
# shellcheck disable=SC2086,SC2116 # the list on one line
echo "planted beside netid.exe and in its working directory: $(echo $names)"

rm -f "$work/cwd/interfaces.txt"
status=0
(cd "$work/cwd" && WINEDLLOVERRIDES=$overrides "$wine" ../app/netid.exe) || status=$?
ran=$({ cd "$work" && ls app/*.ran cwd/*.ran 2>/dev/null; } || true)
# shellcheck disable=SC2086,SC2116 # the list on one line
[ -z "$ran" ] || fail_now "planted DLLs ran in netid.exe: $(echo $ran)"
[ "$status" -eq 0 ] || fail_now "netid.exe exited with status $status among the planted DLLs"
"$wine" "$reportcheck" "$work/cwd/interfaces.txt" || fail_now "the report is wrong among the planted DLLs"

cp "$probe" "$work/app/probe.exe"
(cd "$work/cwd" && WINEDLLOVERRIDES=$overrides "$wine" ../app/probe.exe) || true
find "$work/app" -maxdepth 1 -iname 'version.dll.ran' | grep -q . \
    || fail_now "the control's planted version.dll did not run: this test could not see one run"
echo "no planted DLL ran in netid.exe; the same version.dll ran in the unprotected probe"
