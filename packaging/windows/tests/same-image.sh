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

# u32 FILE OFFSET and u16 FILE OFFSET: the little-endian number there.
u32() { od -An -tu4 -j"$2" -N4 "$1" | tr -d ' '; }
u16() { od -An -tu2 -j"$2" -N2 "$1" | tr -d ' '; }

pe=$(u32 "$tested" 60)
[ "$(u32 "$tested" "$pe")" = 17744 ] || fail_now "$tested is not a PE image" # "PE\0\0"
optional=$((pe + 24))
[ "$(u16 "$tested" "$optional")" = 267 ] || fail_now "$tested is not a PE32 image" # 0x10b
checksum=$((optional + 64))
certificates=$((optional + 96 + 4 * 8))
[ "$(u32 "$tested" "$certificates")$(u32 "$tested" $((certificates + 4)))" = 00 ] \
    || fail_now "$tested, the tested image, is signed itself"

if [ "$(u32 "$exe" "$certificates")" = 0 ]; then
    cmp "$exe" "$tested" || fail_now "$exe: unsigned, and not byte for byte $tested"
    pass "$exe is unsigned and byte for byte $tested (sha256 $(sha256sum < "$exe" | cut -c1-16)…)"
    exit 0
fi

size=$(stat -c %s "$tested")
aligned=$(((size + 7) / 8 * 8))
table=$(u32 "$exe" "$certificates")
length=$(u32 "$exe" $((certificates + 4)))
[ "$table" = "$aligned" ] || fail_now "$exe: its certificate table is at $table, not at $aligned, the tested image's end aligned to 8"
[ $((table + length)) = "$(stat -c %s "$exe")" ] || fail_now "$exe: its certificate table is not all that follows the image"
[ "$(u32 "$exe" "$table")" = "$length" ] || fail_now "$exe: the WIN_CERTIFICATE's length is not the table's"
[ "$(u16 "$exe" $((table + 4)))/$(u16 "$exe" $((table + 6)))" = 512/2 ] \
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
