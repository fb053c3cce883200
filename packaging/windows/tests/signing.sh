#!/bin/sh
# Authenticode signing as make dist-windows does it (packaging/windows/sign),
# with a throwaway CA and code-signing certificate made here: the signature
# verifies against that CA and not against another, the signed netid.exe
# still runs under Wine and writes the same report as the unsigned one,
# and the signature is all that was added to the (reproducible) unsigned
# image (same-image.sh).
#   packaging/windows/tests/signing.sh NETID_EXE
set -eu
log_name=windows-signing usage="NETID_EXE"
# shellcheck source=packaging/tests/opening.sh
. "$(dirname "$0")/../../tests/opening.sh"
unsigned=$(readlink -f "$1")

tmp=$(mktemp -d)
trap '[ -z "${WINEPREFIX:-}" ] || wineserver -w; rm -rf "$tmp"' EXIT
cd "$tmp"

cat > openssl.cnf <<'EOF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = netid test CA
[ca]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[signer]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
EOF
make_ca() {
    openssl req -x509 -new -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 2 \
        -config openssl.cnf -extensions ca -subj "/CN=$2" 2>/dev/null
}
make_ca ca "netid test CA"
make_ca other "another CA"
# The signer's key has a pass phrase, read from a file as SIGN_PASS_FILE gives it.
echo "a pass phrase" > pass
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -aes-256-cbc -pass file:pass \
    -out signer.key 2>/dev/null
openssl req -new -key signer.key -passin file:pass -subj "/CN=netid test signer" -out signer.csr
openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
    -extfile openssl.cnf -extensions signer -out signer.pem 2>/dev/null

export SOURCE_DATE_EPOCH=1700000000
sign() { sh "$artefact/sign" "$unsigned" "$1" signer.pem signer.key pass >/dev/null; }
sign signed.exe
sign again.exe

osslsigncode verify -CAfile ca.pem -in signed.exe > verify.log 2>&1 \
    || fail_now "the signature does not verify against its CA: $(tail -5 verify.log)"
! osslsigncode verify -CAfile other.pem -in signed.exe > other.log 2>&1 \
    || fail_now "the signature verifies against a CA that did not issue its certificate"
! osslsigncode verify -CAfile ca.pem -in "$unsigned" > unsigned.log 2>&1 \
    || fail_now "the unsigned image verifies as signed"
cmp -s signed.exe again.exe || fail_now "the same image, key and signing time gave different signed bytes"

# The signed image is the unsigned one plus the signature, every other
# byte the same.
sh "$artefact/tests/same-image.sh" signed.exe "$unsigned" > same.log || fail_now "signing changed more than it adds"

# Both run under Wine, in one folder, and write the same report.
# shellcheck source=packaging/windows/wine-env.sh
. "$artefact/wine-env.sh"
wine_environment "$tmp/wine"
mkdir run
cp "$unsigned" run/unsigned.exe
cp signed.exe run/signed.exe
for exe in unsigned signed; do
    (cd run && wine $exe.exe) > $exe.out 2>&1 || fail_now "$exe.exe failed under Wine: $(cat $exe.out)"
    [ -s run/interfaces.txt ] || fail_now "$exe.exe wrote no report"
    mv run/interfaces.txt $exe.txt
done
cmp -s unsigned.txt signed.txt || fail_now "the signed netid.exe wrote another report: $(diff unsigned.txt signed.txt)"
pass "signed ($(($(stat -c %s signed.exe) - $(stat -c %s "$unsigned"))) bytes added), verified against its CA and refused against another; runs under Wine; the unsigned image plus the signature and nothing else"
