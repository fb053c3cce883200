#!/bin/sh
# make test-sbom, second part: each SBOM of a static artefact against the
# program itself. The symbols of its unstripped build (nm on
# build/linux-static/ARCH/netid.unstripped or build/windows-dist/build/
# netid.exe.debug, shown to be the artefact's program by its build ID or
# debug link) show which of the code Qt bundles is linked in: every
# component so shown must be in the SBOM, and every one the SBOM lists must
# be so shown. Version strings in the program must be the SBOM's
# versions of zlib and PCRE2; the C and C++ runtimes (and for Windows GCC's
# stack protector and the msvcrt.dll it imports) must be listed. A copy of
# an SBOM with one of them dropped must fail.
#   packaging/tests/linked.sh [DIST]      (default: dist/)
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
log_name=test-linked
. "$top/dev/lib.sh"

dist=$(cd "${1:-$top/dist}" && pwd)
version=$(netid_version)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# What in the symbols shows each entry of Qt's qt_attribution.json files
# for Qt Core and Qt Network is linked in: an extended regular expression
# over the symbol names (without the underscore i686 Windows puts first).
# brg_endian is a header of macros that only the Keccak code uses: the
# Keccak code shows it. Every entry of those modules is here, so that a
# new one linked in cannot go unseen (one with "-" can never be linked:
# macOS's and Android's).
cat > "$work/evidence" << 'EOF_'
zlib	^z_inflate$
pcre2	^pcre2_compile_16$
pcre2-sljit	^sljit_
doubleconversion	double_conversion
forkfd	^(_Z[0-9]+)?forkfd
freebsd	qt_strtoull
tinycbor	preparse_value.*CborValue
easing	easeInOutQuad
md4	md4_context
md5	MD5Transform
sha1	sha1ProcessChunk
sha3_endian	KeccakF1600RoundConstants
sha3_keccak	KeccakF1600RoundConstants
rfc6234	SHA384Reset
psl	tldIndices
unicode-character-database	QUnicodeTables
unicode-cldr	locale_data
qbig5codecs	QBig5Codec
qeucjpcodec	QEucJpCodec
qeuckrcodec	QEucKrCodec
qjiscodec	QJisCodec
qsjiscodec	QSjisCodec
qtsciicodec	QTsciiCodec
qbkcodec	QGb18030Codec
qeventdispatcher_cf	-
android-gradle-wrapper	-
EOF_

# The qtcore and qtnetwork entries of the Qt source's attribution files,
# so that the table above is shown to cover them.
qt_source=$(sh "$top/packaging/qt-static/source")
tar -xf "$(find "$qt_source" -maxdepth 1 -name '*.orig.tar.*' | head -1)" -C "$work" --wildcards '*/qt_attribution.json'
/usr/bin/python3 - "$work" > "$work/entries" << 'EOF_'
import glob, json, sys
for f in glob.glob(sys.argv[1] + "/*/**/qt_attribution.json", recursive=True):
    d = json.loads(open(f, encoding="utf-8").read(), strict=False)
    for e in d if isinstance(d, list) else [d]:
        if e.get("QDocModule") in ("qtcore", "qtnetwork"):
            print(e["Id"])
EOF_
missing=$(LC_ALL=C sort -u "$work/entries" | LC_ALL=C comm -23 - "$(cut -f1 "$work/evidence" | LC_ALL=C sort -u > "$work/known" && echo "$work/known")")
if [ -z "$missing" ]; then
    pass "every Qt Core and Qt Network entry of qt_attribution.json has its evidence here"
else
    fail "no evidence for $(echo "$missing" | xargs) (add it to packaging/tests/linked.sh)"
fi

# The unstripped program of an SBOM's artefact, checked to be its
# program: unstripped KIND ARCH PROGRAM
unstripped() {
    case "$1" in
    windows)
        debug=$top/build/windows-dist/build/netid.exe.debug
        [ -f "$debug" ] || return 1
        # The debug link's CRC-32 (its last four bytes, little-endian).
        objcopy --dump-section .gnu_debuglink="$work/link" "$3" "$work/exe.tmp" 2> /dev/null || return 1
        /usr/bin/python3 -c 'import sys, zlib
link = open(sys.argv[1], "rb").read()
sys.exit(int.from_bytes(link[-4:], "little") != zlib.crc32(open(sys.argv[2], "rb").read()))' "$work/link" "$debug" || return 1
        ;;
    *)
        debug=$top/build/linux-static/$2/netid.unstripped
        [ -f "$debug" ] || return 1
        build_id() { readelf -n "$1" | sed -n 's/^ *Build ID: //p'; }
        [ -n "$(build_id "$3")" ] && [ "$(build_id "$3")" = "$(build_id "$debug")" ] || return 1
        ;;
    esac
    echo "$debug"
}

# linked SBOM PROGRAM SYMBOLS: the SBOM's components against the program;
# says each difference, fails on any.
linked() {
    doc=$1 program=$2 symbols=$3
    ok=0
    listed=$(jq -r '[.components[]."bom-ref"] | .[]' "$doc")
    while IFS='	' read -r id pattern; do
        shown=no
        if [ "$pattern" != - ] && grep -qE "$pattern" "$symbols"; then shown=yes; fi
        in_sbom=no
        if echo "$listed" | grep -qxF "qt-$id"; then in_sbom=yes; fi
        case "$shown:$in_sbom" in
        yes:no) log "$(basename "$doc"): the program links $id in (symbols /$pattern/), the SBOM has no qt-$id"; ok=1 ;;
        no:yes) log "$(basename "$doc"): the SBOM lists qt-$id, the program has no symbol /$pattern/"; ok=1 ;;
        esac
    done < "$work/evidence"
    # Components the SBOM lists as bundled in Qt that the table does not know.
    for ref in $(jq -r '.components[] | select(any(.properties[]?; .name == "netid:bundled-in")) | ."bom-ref"' "$doc"); do
        cut -f1 "$work/evidence" | grep -qxF "${ref#qt-}" || { log "$(basename "$doc"): $ref is no Qt attribution entry this test knows"; ok=1; }
    done
    # The versions the program itself states.
    ver() { jq -r --arg r "$1" '.components[] | select(."bom-ref" == $r) | .version' "$doc"; }
    strings -a "$program" > "$work/strings"
    grep -qxF "$(ver qt-zlib) (Qt)" "$work/strings" \
        || { log "$(basename "$doc"): no zlib version '$(ver qt-zlib) (Qt)' in the program"; ok=1; }
    grep -qE "^$(ver qt-pcre2 | sed 's/[.]/[.]/g') [0-9]{4}-[0-9]{2}-[0-9]{2}$" "$work/strings" \
        || { log "$(basename "$doc"): no PCRE2 version '$(ver qt-pcre2) DATE' in the program"; ok=1; }
    # The runtimes, shown by their own symbols.
    runtime() {
        if grep -qE "$2" "$symbols" && ! echo "$listed" | grep -qxF "$1"; then
            log "$(basename "$doc"): the program links $1 in (symbols /$2/), the SBOM does not list it"
            ok=1
        fi
    }
    runtime libstdc++ '^_ZNSt'
    runtime libgcc '^_Unwind_(Resume|RaiseException)$'
    runtime glibc '^__libc_start_main$'
    runtime mingw-w64 '^(__mingw_|mingw_)'
    # On Windows GCC's stack protector (glibc has its own), and Windows'
    # C runtime, which the program imports rather than links in.
    [ "$kind" != windows ] || runtime libssp '^(__stack_chk_fail|__memcpy_chk)$'
    if [ "$kind" = windows ] && objdump -p "$program" | grep -qiE '^[[:space:]]*DLL Name: msvcrt[.]dll$' \
        && ! echo "$listed" | grep -qxF msvcrt.dll; then
        log "$(basename "$doc"): the program imports msvcrt.dll, the SBOM does not list it"
        ok=1
    fi
    return $ok
}

checked=0
for sbom in $(find "$dist" -maxdepth 1 -name '*.cdx.json' | LC_ALL=C sort); do
    name=$(basename "$sbom")
    artefact=${sbom%.cdx.json}
    kind=$(jq -r '.metadata.component.properties[] | select(.name == "netid:kind") | .value' "$sbom")
    arch=$(jq -r '[.metadata.component.properties[] | select(.name == "netid:architecture") | .value] | join("")' "$sbom")
    case "$kind" in
    windows) unzip -p "$artefact" netid.exe > "$work/program" ;;
    linux) tar -xzOf "$artefact" "netid-$version/netid" > "$work/program" ;;
    *) continue ;;
    esac
    if ! debug=$(unstripped "$kind" "$arch" "$work/program"); then
        fail "$name: no unstripped build of its program here (make dist-windows / dist-linux-static)"
        continue
    fi
    # Symbol names, without i686's leading underscore and PE's section prefixes.
    strip_prefix=
    [ "$kind" != windows ] || strip_prefix='s/^\.[a-z.]*\$//; s/^_//'
    nm "$debug" | awk '{ print $NF }' | sed "$strip_prefix" > "$work/symbols"
    if linked "$sbom" "$work/program" "$work/symbols"; then
        pass "$name lists what its program links in, and only that ($(basename "$debug"))"
    else
        fail "$name and its program differ"
    fi
    # With a component dropped from the SBOM, the check must fail: zlib,
    # and for Windows the stack protector and the system C runtime.
    dropped="qt-zlib libstdc++"
    [ "$kind" != windows ] || dropped="$dropped libssp msvcrt.dll"
    for gone in $dropped; do
        jq --arg r "$gone" 'del(.components[] | select(."bom-ref" == $r))' "$sbom" > "$work/dropped.json"
        linked "$work/dropped.json" "$work/program" "$work/symbols" 2> "$work/log" || true
        # The check must name what is missing.
        said=$(grep -F -e "links ${gone#qt-} in" -e "has no $gone" -e "imports $gone" "$work/log" | head -1 || true)
        if [ -n "$said" ]; then
            pass "$name with $gone dropped fails: $(echo "$said" | sed 's/^[^:]*: [^:]*: //')"
        else
            fail "$name with $gone dropped passes the check, or fails for another reason"
        fi
    done
    checked=$((checked + 1))
done
[ "$checked" -gt 0 ] || fail "no SBOM of a static artefact in $dist"

tally
