#!/bin/sh
# netid.exe as Windows will load it: a 32-bit x86 image for the GUI
# subsystem (no console) whose static imports are all KnownDLLs, which
# Windows takes from System32 wherever the exe lies. Every other DLL is
# delay-loaded (tst_image reads those).
#   check-image.sh NETID_EXE OBJDUMP KNOWN_DLLS_FILE
set -eu
exe=$1
objdump=$2
known=$3

headers=$("$objdump" -p "$exe")
fail() { echo "check-image: $*" >&2; exit 1; }

echo "$headers" | grep -q '^Magic[[:space:]]*010b' || fail "not a PE32 (32-bit) image"
"$objdump" -f "$exe" | grep -q 'architecture: i386' || fail "not built for x86"
echo "$headers" | grep -Eq '^Subsystem[[:space:]]+0*2[[:space:]]' \
    || fail "not a GUI-subsystem program: $(echo "$headers" | grep '^Subsystem')"

dlls=$(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]')
[ -n "$dlls" ] || fail "found no imported DLLs to check"
for dll in $dlls; do
    grep -qx "${dll%.dll}" "$known" || fail "imports $dll, which is not a KnownDLL: Windows would look for it beside the exe"
done
# shellcheck disable=SC2086,SC2116 # the list on one line
echo "netid.exe: PE32 x86, GUI subsystem, imports only KnownDLLs: $(echo $dlls)"
