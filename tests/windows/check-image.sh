#!/bin/sh
# netid.exe as Windows will load it: a 32-bit x86 image for the GUI
# subsystem (no console), importing only DLLs that every Windows has.
#   check-image.sh NETID_EXE OBJDUMP
set -eu
exe=$1
objdump=$2

headers=$("$objdump" -p "$exe")
fail() { echo "check-image: $*" >&2; exit 1; }

echo "$headers" | grep -q '^Magic[[:space:]]*010b' || fail "not a PE32 (32-bit) image"
"$objdump" -f "$exe" | grep -q 'architecture: i386' || fail "not built for x86"
echo "$headers" | grep -Eq '^Subsystem[[:space:]]+0*2[[:space:]]' \
    || fail "not a GUI-subsystem program: $(echo "$headers" | grep '^Subsystem')"

# Windows' own DLLs; Qt, libstdc++, libgcc and winpthread must be linked in.
system_dlls='^(kernel32|user32|advapi32|shell32|ole32|oleaut32|ws2_32|iphlpapi|dnsapi|netapi32|userenv|winmm|version|mpr|crypt32|secur32|bcrypt|ntdll|msvcrt|shlwapi|uuid|rpcrt4|comdlg32|gdi32|imm32|uxtheme|dwmapi|wtsapi32|mswsock|authz|api-ms-win-[a-z0-9-]+)\.dll$'
dlls=$(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
[ -n "$dlls" ] || fail "found no imported DLLs to check"
for dll in $dlls; do
    echo "$dll" | grep -Eq "$system_dlls" || fail "imports $dll, which a plain Windows lacks"
done
echo "netid.exe: PE32 x86, GUI subsystem, imports only: $(echo $dlls)"
