#!/bin/sh
# EXE is the image TESTED: byte for byte when EXE is unsigned; when it
# carries an Authenticode signature, TESTED plus that signature and
# nothing else. Signing changes exactly this in a PE32 image: the header's
# checksum and its certificate-table entry (data directory 4, zero in
# TESTED) are filled in, zero bytes align the end of the image to 8, and
# the certificate table (a WIN_CERTIFICATE of PKCS #7 signed data, as long
# as the entry says) follows. Every other byte must be TESTED's. Whether the
# signature verifies is osslsigncode verify's to say (signing.sh).
#   packaging/windows/tests/same-image.sh EXE TESTED
set -eu
log_name=same-image usage="EXE TESTED"
# shellcheck source=packaging/tests/opening.sh
. "$(dirname "$0")/../../tests/opening.sh"
exe=$1 tested=$2

# headers FILE: read with pefile, the offsets of FILE's header checksum
# and of its certificate-table entry (data directory 4), that entry (the
# table's offset and length), and when there is a table, its
# WIN_CERTIFICATE's length, revision and type.
headers() {
    /usr/bin/python3 - "$1" <<'EOF'
import sys

import pefile

try:
    image = pefile.PE(sys.argv[1], fast_load=True)
except pefile.PEFormatError as error:
    sys.exit(f"same-image: {sys.argv[1]} is not a PE image: {error}")
header = image.OPTIONAL_HEADER
if header.Magic != pefile.OPTIONAL_HEADER_MAGIC_PE:
    sys.exit(f"same-image: {sys.argv[1]} is not a PE32 image")
entry = header.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
fields = [header.get_field_absolute_offset("CheckSum"), entry.get_file_offset(), entry.VirtualAddress, entry.Size]
if entry.VirtualAddress:
    table = entry.VirtualAddress
    fields += [image.get_dword_from_offset(table), image.get_word_from_offset(table + 4),
               image.get_word_from_offset(table + 6)]
print(*fields)
EOF
}

tested_headers=$(headers "$tested") || fail_now "$tested cannot be read (above)"
read -r checksum certificates table length <<EOF
$tested_headers
EOF
[ "$table/$length" = 0/0 ] || fail_now "$tested, the tested image, is signed itself"
exe_headers=$(headers "$exe") || fail_now "$exe cannot be read (above)"
read -r exe_checksum exe_certificates table length certificate_length revision type <<EOF
$exe_headers
EOF
[ "$exe_checksum/$exe_certificates" = "$checksum/$certificates" ] \
    || fail_now "$exe: its checksum and certificate entry are not where the tested image has them"

if [ "$table" = 0 ]; then
    cmp "$exe" "$tested" || fail_now "$exe: unsigned, and not byte for byte $tested"
    pass "$exe is unsigned and byte for byte $tested (sha256 $(sha256sum < "$exe" | cut -c1-16)…)"
    exit 0
fi

size=$(stat -c %s "$tested")
aligned=$(((size + 7) / 8 * 8))
[ "$table" = "$aligned" ] || fail_now "$exe: its certificate table is at $table, not at $aligned, the tested image's end aligned to 8"
[ $((table + length)) = "$(stat -c %s "$exe")" ] || fail_now "$exe: its certificate table is not all that follows the image"
[ "$certificate_length" = "$length" ] || fail_now "$exe: the WIN_CERTIFICATE's length is not the table's"
[ "$revision/$type" = 512/2 ] \
    || fail_now "$exe: the certificate table is not PKCS #7 signed data (WIN_CERT_REVISION_2_0, WIN_CERT_TYPE_PKCS_SIGNED_DATA)"
[ "$(tail -c "+$((size + 1))" "$exe" | head -c $((aligned - size)) | tr -d '\000' | wc -c)" = 0 ] \
    || fail_now "$exe: the bytes between the tested image's end and the certificate table are not zero"
# Of the first SIZE bytes, only the checksum and the certificate entry.
cmp -l -n "$size" "$exe" "$tested" | while read -r offset _ _; do
    at=$((offset - 1))
    { [ "$at" -ge "$checksum" ] && [ "$at" -lt $((checksum + 4)) ]; } \
        || { [ "$at" -ge "$certificates" ] && [ "$at" -lt $((certificates + 8)) ]; } \
        || fail_now "$exe: byte $at differs from the tested image's, and signing does not write there"
done
pass "$exe is $tested (sha256 $(sha256sum < "$tested" | cut -c1-16)…) plus an Authenticode signature of $length bytes: checksum and certificate entry filled in, $((aligned - size)) bytes of alignment, nothing else changed"
