#!/bin/sh
# Makes the resource section (.rsrc) of a linked PE32 image read-only, and
# recomputes the header's checksum. GNU ld and objcopy give .rsrc the
# write flag whatever the linker script or --set-section-flags says, so
# this is the image's last step, after objcopy.
#   pe-readonly-resources.sh EXE
set -eu
exe=$1

fail() { echo "pe-readonly-resources: $*" >&2; exit 1; }

u16() { od -An -tu2 -j"$1" -N2 "$exe" | tr -d ' '; }
u32() { od -An -tu4 -j"$1" -N4 "$exe" | tr -d ' '; }
le32() {
    # shellcheck disable=SC2059 # the format is the four bytes' octal escapes
    printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($1 & 255)) $((($1 >> 8) & 255)) \
        $((($1 >> 16) & 255)) $((($1 >> 24) & 255)))"
}
put32() { # OFFSET VALUE
    le32 "$2" | dd of="$exe" bs=1 seek="$1" conv=notrunc status=none
}

# PE header offset at 0x3c; the section table follows the 4-byte signature,
# the 20-byte file header and the optional header, 40 bytes a section with
# its characteristics at 36. The checksum is at 64 into the optional header.
pe_header=$(u32 60)
[ "$(u32 "$pe_header")" -eq 17744 ] || fail "$exe is not a PE image" # "PE\0\0"
sections=$(u16 $((pe_header + 6)))
optional_size=$(u16 $((pe_header + 20)))
table=$((pe_header + 24 + optional_size))
checksum_at=$((pe_header + 24 + 64))

write=$((0x80000000))
found=
i=0
while [ "$i" -lt "$sections" ]; do
    header=$((table + i * 40))
    if [ "$(dd if="$exe" bs=1 skip="$header" count=8 status=none | tr -d '\000')" = .rsrc ]; then
        flags=$(u32 $((header + 36)))
        put32 $((header + 36)) $((flags & ~write & 0xffffffff))
        found=yes
    fi
    i=$((i + 1))
done
[ -n "$found" ] || fail "$exe has no .rsrc section"

# The PE checksum: the file's 16-bit words (the checksum's own as 0) added
# with end-around carry, plus the file's length.
put32 "$checksum_at" 0
size=$(stat -c %s "$exe")
checksum=$(od -An -v -tu2 "$exe" | awk -v size="$size" '
    { for (i = 1; i <= NF; i++) sum += $i }
    END {
        while (sum > 65535) sum = sum % 65536 + int(sum / 65536)
        printf "%.0f\n", sum + size
    }')
put32 "$checksum_at" "$checksum"
