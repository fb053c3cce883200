#!/bin/sh
# SHA256SUMS signed as a release is: with a throwaway OpenPGP key made here,
# packaging/checksums signs a release folder's SHA256SUMS; gpg verifies the
# signature with that key, and refuses it when one byte of SHA256SUMS has
# changed, or when the key is not the one trusted. Without GPG_KEY no
# signature is written, and an earlier one is removed, not left standing
# for checksums it did not sign; SHA256SUMS.unsigned and the output then
# say that the release cannot be authenticated, until it is signed again.
#   packaging/tests/signed-checksums.sh
set -eu
log_name=signed-checksums usage=
# shellcheck source=packaging/tests/opening.sh
. "$(dirname "$0")/opening.sh"
sh "$top/dev/ensure-packages" sign-checksums

work=$(mktemp -d "${TMPDIR:-/tmp}/netid-signed-checksums.XXXXXX")
trap 'gpgconf --homedir "$work/gnupg" --kill all 2>/dev/null || true; rm -rf "$work"' EXIT
throwaway_keys "$work"

# A release folder: two files and their checksums.
mkdir "$work/dist"
printf 'netid\n' > "$work/dist/netid-1.0.tar.gz"
printf 'Format: netid-buildinfo 1\n' > "$work/dist/BUILDINFO"

# gpgv KEYRING: whether the signature is good by the keys in KEYRING
# alone, as a recipient who has only the release key checks it.
verified_by() { gpgv --keyring "$1" "$work/dist/SHA256SUMS.asc" "$work/dist/SHA256SUMS" > /dev/null 2>&1; }

GPG_KEY=release-test@example.org sh "$top/packaging/checksums" "$work/dist" > /dev/null
[ -f "$work/dist/SHA256SUMS.asc" ] || fail_now "GPG_KEY given, but no SHA256SUMS.asc"
grep -q ' BUILDINFO$' "$work/dist/SHA256SUMS" || fail_now "SHA256SUMS does not list BUILDINFO"
verified_by "$work/release.pgp" || fail_now "gpgv does not accept the signature with the release key"
pass "SHA256SUMS.asc verifies with the release key"
verified_by "$work/other.pgp" && fail_now "gpgv accepts the signature with another key"
pass "refused with another key"

cp "$work/dist/SHA256SUMS" "$work/SHA256SUMS.good"
# The first checksum's first digit, changed.
head -c 1 "$work/dist/SHA256SUMS" | tr 0-9a-f 1-9a-f0 |
    dd of="$work/dist/SHA256SUMS" bs=1 count=1 conv=notrunc 2> /dev/null
cmp -s "$work/dist/SHA256SUMS" "$work/SHA256SUMS.good" && fail_now "the changed byte did not change SHA256SUMS"
[ "$(cmp "$work/dist/SHA256SUMS" "$work/SHA256SUMS.good" | wc -l)" -eq 1 ] || fail_now "more than one byte changed"
verified_by "$work/release.pgp" && fail_now "gpgv accepts the signature for a changed SHA256SUMS"
pass "refused once one byte of SHA256SUMS changed"

cp "$work/SHA256SUMS.good" "$work/dist/SHA256SUMS"
env -u GPG_KEY sh "$top/packaging/checksums" "$work/dist" > /dev/null 2> "$work/unsigned.log"
[ ! -e "$work/dist/SHA256SUMS.asc" ] || fail_now "without GPG_KEY, an earlier SHA256SUMS.asc is left"
pass "without GPG_KEY, unsigned"
grep -q 'cannot be authenticated' "$work/dist/SHA256SUMS.unsigned" \
    || fail_now "an unsigned release does not say in SHA256SUMS.unsigned that it cannot be authenticated"
grep -q 'cannot be authenticated' "$work/unsigned.log" || fail_now "checksums does not say that the release cannot be authenticated"
grep -q 'SHA256SUMS.unsigned' "$work/dist/SHA256SUMS" && fail_now "SHA256SUMS lists SHA256SUMS.unsigned"
pass "unsigned, the release says in SHA256SUMS.unsigned, and the output says, that it cannot be authenticated"
GPG_KEY=release-test@example.org sh "$top/packaging/checksums" "$work/dist" > /dev/null
[ ! -e "$work/dist/SHA256SUMS.unsigned" ] || fail_now "signed, SHA256SUMS.unsigned is left"
pass "signed again, SHA256SUMS.unsigned is gone"
tally
