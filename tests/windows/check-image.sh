#!/bin/sh
# netid.exe as Windows will load it, read from the build machine: a 32-bit
# x86 image for the GUI subsystem (no console) whose only static imports
# are kernel32 and msvcrt (every other DLL is delay-loaded; tst_image
# reads those), with its header's hardening (ASLR, DEP, terminal-server
# aware, no SEH handlers, Windows 7 as the oldest Windows), page-aligned
# sections in the file, a read-only resource section and a valid checksum
# (read with python3-pefile); and code built with the stack protector and
# fortified functions, netid's own and Qt's (from the symbols in
# netid.exe.debug and the calls in netid.exe).
#   check-image.sh NETID_EXE OBJDUMP NM PYTHON3
set -eu
exe=$1 objdump=$2 nm=$3 python3=$4

top=$(cd "$(dirname "$0")/../.." && pwd)
log_name=check-image
. "$top/dev/lib.sh"

"$python3" - "$exe" <<'EOF' || fail_now "the image's headers are wrong (above)"
import sys
import pefile

pe = pefile.PE(sys.argv[1])
header = pe.OPTIONAL_HEADER
problems = []


def check(ok, problem):
    if not ok:
        problems.append(problem)


check(pe.FILE_HEADER.Machine == pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"], "not built for x86")
check(header.Magic == pefile.OPTIONAL_HEADER_MAGIC_PE, "not a PE32 (32-bit) image")
check(header.Subsystem == pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"],
      "not a GUI-subsystem program: subsystem %d" % header.Subsystem)

imports = sorted(entry.dll.decode().lower() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []))
check("kernel32.dll" in imports, "found no import of kernel32.dll to check")
for dll in imports:
    check(dll in ("kernel32.dll", "msvcrt.dll"),
          "imports %s the ordinary way: the loader binds it, and its forwarders, "
          "before the entry point limits the DLL search" % dll)

for name in ("DYNAMIC_BASE", "NX_COMPAT", "NO_SEH", "TERMINAL_SERVER_AWARE"):
    bit = pefile.DLL_CHARACTERISTICS["IMAGE_DLLCHARACTERISTICS_" + name]
    check(header.DllCharacteristics & bit, "DllCharacteristics 0x%04x lacks %s (0x%04x)"
          % (header.DllCharacteristics, name, bit))
versions = {
    "operating system": (header.MajorOperatingSystemVersion, header.MinorOperatingSystemVersion),
    "subsystem": (header.MajorSubsystemVersion, header.MinorSubsystemVersion),
}
for what, version in versions.items():
    check(version == (6, 1), "%s version %d.%d, not 6.1 (Windows 7)" % ((what,) + version))
check(header.FileAlignment == 0x1000, "file alignment 0x%x, not 0x1000" % header.FileAlignment)

resources = header.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]]
holder = pe.get_section_by_rva(resources.VirtualAddress) if resources.Size else None
check(holder is not None, "no resource directory in a section")
if holder is not None:
    check(not holder.Characteristics & pefile.SECTION_CHARACTERISTICS["IMAGE_SCN_MEM_WRITE"],
          "the resources' section %s is writable (0x%08x)"
          % (holder.Name.rstrip(b"\0").decode(), holder.Characteristics))
check(pe.verify_checksum(), "the header's checksum 0x%08x is not the file's (0x%08x)"
      % (header.CheckSum, pe.generate_checksum()))

for problem in problems:
    print("check-image: " + problem, file=sys.stderr)
if problems:
    sys.exit(1)
print("netid.exe: PE32 x86, GUI subsystem, static imports %s, DllCharacteristics 0x%04x, "
      "Windows and subsystem 6.1, file alignment 0x%x, read-only %s, checksum valid"
      % (" ".join(imports), header.DllCharacteristics, header.FileAlignment,
         holder.Name.rstrip(b"\0").decode()))
EOF

# The functions whose code calls FUNCTION (an address in the image): each
# call site mapped to the last function symbol before it.
callers() { # FUNCTION
    target=$(echo "$symbols" | sed -n "s/^0*\([0-9a-f]*\) T $1\$/\1/p")
    [ -n "$target" ] || fail_now "netid.exe.debug has no $1: not linked in"
    sites=$(echo "$calls" | sed -n "s/^ *\([0-9a-f]*\):.*call  *0x$target\$/\1/p")
    [ -n "$sites" ] || return 0
    { echo "$symbols" | sed -n 's/^\([0-9a-f]*\) [Tt] \(.*\)/\1 function \2/p'; echo "$sites" | sed 's/$/ call/'; } \
        | awk '{ address = $1; while (length(address) < 8) address = "0" address
                 print address, $2, $3 }' | sort \
        | awk '$2 == "function" { name = $3 } $2 == "call" && name != "" { print name }' | sort -u
}

[ -f "$exe.debug" ] || fail_now "no $exe.debug beside the image"
symbols=$("$nm" "$exe.debug")
calls=$("$objdump" -d --no-show-raw-insn "$exe" | grep 'call  *0x')

echo "$symbols" | grep -q ' [BbDd] ___stack_chk_guard$' || fail_now "netid.exe.debug has no ___stack_chk_guard"
protected=$(callers ___stack_chk_fail)
echo "$protected" | grep -q '^__ZN5netid' || fail_now "none of netid's own functions checks its stack canary"
echo "$protected" | grep -Eq '^__ZNK?[0-9]+Q' || fail_now "none of Qt's functions checks its stack canary"

fortified=$(for function in $(echo "$symbols" | sed -n 's/^[0-9a-f]* T \(___[a-z]*_chk\)$/\1/p'); do
    callers "$function"
done | sort -u)
echo "$fortified" | grep -Eq '^__ZNK?[0-9]+Q' || fail_now "none of Qt's functions calls a fortified (__*_chk) function"

# shellcheck disable=SC2086,SC2116 # the counts on one line
echo "netid.exe: stack canaries checked in $(echo "$protected" | wc -l) functions, fortified calls in $(echo "$fortified" | wc -l)"
