#!/bin/sh
# Fills two data directories of a linked PE32 image that GNU ld 2.40 leaves
# empty, from the image's symbols:
#  10, the load configuration: _load_config_used, 64 bytes (the size 32-bit
#      Windows expects there);
#  13, the delay imports: the descriptors dlltool's delay-import libraries
#      put side by side in .text$2, and the empty one that ends them
#      (netidDelayImportsEnd). The loader does not need it, but tools and
#      the tests read the delay imports from it.
#   pe-directories.sh EXE NM OBJDUMP
set -eu
exe=$1
nm=$2
objdump=$3

fail() { echo "pe-directories: $*" >&2; exit 1; }

image_base=0x$("$objdump" -p "$exe" | sed -n 's/^ImageBase[[:space:]]*//p')
symbols=$("$nm" -n "$exe")
address() { echo "$symbols" | sed -n "s/^\([0-9a-f]*\) [A-Za-z] $1\$/0x\1/p"; }

load_config=$(address __load_config_used)
[ -n "$load_config" ] || fail "no _load_config_used in $exe"

descriptor_size=32
delay_end=$(address _netidDelayImportsEnd)
[ -n "$delay_end" ] || fail "no netidDelayImportsEnd in $exe"
delay_first=$(address '__DELAY_IMPORT_DESCRIPTOR_.*' | head -n 1)
delay_count=$(address '__DELAY_IMPORT_DESCRIPTOR_.*' | wc -l)
if [ "$delay_count" -gt 0 ]; then
    [ $((delay_end - delay_first)) -eq $((delay_count * descriptor_size)) ] \
        || fail "the delay-import descriptors are not side by side before netidDelayImportsEnd"
else
    delay_first=$delay_end
fi

# PE header offset at 0x3c; data directories at 96 into the PE32 optional
# header, which follows the 4-byte signature and the 20-byte file header.
pe_header=$(od -An -tu4 -j60 -N4 "$exe" | tr -d ' ')
directories=$((pe_header + 4 + 20 + 96))

le32() {
    # shellcheck disable=SC2059 # the format is the four bytes' octal escapes
    printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($1 & 255)) $((($1 >> 8) & 255)) \
        $((($1 >> 16) & 255)) $((($1 >> 24) & 255)))"
}
set_directory() { # INDEX RVA SIZE
    { le32 "$2"; le32 "$3"; } | dd of="$exe" bs=1 seek=$((directories + $1 * 8)) conv=notrunc status=none
}

set_directory 10 $((load_config - image_base)) 64
set_directory 13 $((delay_first - image_base)) $(((delay_count + 1) * descriptor_size))
