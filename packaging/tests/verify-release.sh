#!/bin/sh
# Who made a release, as packaging/verify-release checks it: with
# throwaway OpenPGP keys made here, a release folder signed by one of them
# passes with that key's file as KEYS, under that key's fingerprint, and
# fails with the other's; a KEYS file that is missing, empty or holds no
# key fails, and so does a KEYS given for an unsigned release, and, run
# from a source tree that is no clone (an unpacked source tarball), that
# tree's own KEYS, or a copy of it under another name; without KEYS it
# says that the release is not authenticated and passes nothing for it.
# The folder names another commit, so verify-release stops after this
# check and the checksums, whatever it found.
#   packaging/tests/verify-release.sh
set -eu
log_name=verify-release-keys usage=
# shellcheck source=packaging/tests/opening.sh
. "$(dirname "$0")/opening.sh"
sh "$top/dev/ensure-packages" sign-checksums

work=$(mktemp -d "${TMPDIR:-/tmp}/netid-verify-release-keys.XXXXXX")
trap 'gpgconf --homedir "$work/gnupg" --kill all 2>/dev/null || true; rm -rf "$work"' EXIT
throwaway_keys "$work"
fingerprint=$(gpg --batch --with-colons --fingerprint release-test@example.org 2> /dev/null | awk -F: '$1 == "fpr" { print $10; exit }')
: > "$work/empty"
printf 'no key in here\n' > "$work/text"

mkdir "$work/signed" "$work/unsigned"
for dist in signed unsigned; do
    printf 'netid\n' > "$work/$dist/netid-1.0.tar.gz"
    printf 'Commit: 0000000000000000000000000000000000000000\n' > "$work/$dist/BUILDINFO"
done
GPG_KEY=release-test@example.org sh "$top/packaging/checksums" "$work/signed" > /dev/null 2>&1
env -u GPG_KEY sh "$top/packaging/checksums" "$work/unsigned" > /dev/null 2>&1
[ -f "$work/signed/SHA256SUMS.asc" ] || fail_now "packaging/checksums did not sign the release folder"

verify_release=$top/packaging/verify-release
# check WHAT DIST KEYS EXPECTED: $verify_release --no-rebuild on the folder
# DIST with KEYS (none when -), whose output must hold the line EXPECTED
# (an extended regular expression) and, unless it is a PASS, no PASS of
# the signature.
check() {
    if [ "$3" = - ]; then set -- "$1" "$2" "" "$4"; fi
    # shellcheck disable=SC2086 # no word at all for no KEYS
    sh "$verify_release" --no-rebuild "$work/$2" ${3:+"$3"} > "$work/out" 2>&1 || true
    if ! grep -Eq "$4" "$work/out"; then
        fail "$1: verify-release did not say /$4/:"
        sed 's/^/    /' "$work/out" >&2
    elif case $4 in '^PASS'*) false ;; *) grep -q '^PASS: SHA256SUMS is signed' "$work/out" ;; esac then
        fail "$1: verify-release passed the signature:"
        sed 's/^/    /' "$work/out" >&2
    else
        pass "$1: $(grep -E "$4" "$work/out" | head -n 1 | cut -c1-120)"
    fi
}

check "signed, the signer's KEYS" signed "$work/release.asc" "^PASS: SHA256SUMS is signed .*fingerprint $fingerprint "
check "signed, another key's KEYS" signed "$work/other.asc" "not a good signature of SHA256SUMS by a key of $work/other.asc"
check "signed, no KEYS" signed - "^NOT AUTHENTICATED: no KEYS given: "
check "unsigned, no KEYS" unsigned - "^NOT AUTHENTICATED: no KEYS given and SHA256SUMS is not signed"
check "a missing KEYS" unsigned "$work/missing" "no key file $work/missing "
check "an empty KEYS" unsigned "$work/empty" "no key file $work/empty "
check "a KEYS without a key" signed "$work/text" "$work/text holds no OpenPGP key"
# A source tree outside any clone, as the release's source tarball unpacks.
mkdir "$work/source"
(cd "$top" && tar --exclude=./.git --exclude=./build --exclude=./dist -cf - .) | tar -C "$work/source" -xf -
verify_release=$work/source/packaging/verify-release
check "the source tarball's own KEYS" signed "$work/source/KEYS" "is the KEYS of the release's own source tarball"
cp "$work/source/KEYS" "$work/copied-keys"
check "a copy of the source tarball's KEYS" signed "$work/copied-keys" "is the KEYS of the release's own source tarball \\(or a copy of it\\)"
verify_release=$top/packaging/verify-release
check "unsigned, the signer's KEYS" unsigned "$work/release.asc" "has no SHA256SUMS.asc: it is not signed, and cannot be authenticated"
tally
