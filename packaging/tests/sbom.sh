#!/bin/sh
# make test-sbom: every DIST/*.cdx.json is valid against the published
# CycloneDX 1.5 schema (packaging/sbom/schema, packaging/sbom/validate.py),
# and says of its artefact what other views of the same things show: the
# artefact's SHA-256 is sha256sum's, the program's is that of the program
# unpacked with another tool than the writer's (unzip, tar, the RPM's own
# file digests, ar), the version is dev/version's, the time
# SOURCE_DATE_EPOCH's, Qt's version and source files are the .dsc's, netid's
# changes to Qt are the tree's patches, the Windows runtimes are this machine's
# files, the Linux netids' glibc the one their build root's record
# (build/buildinfo/linux) names for the architecture, the
# collection's files GNU tar's, its Ansible meta/runtime.yml's and the
# netids it deploys those of its release action; and
# writing it again gives the same bytes. Each check is also shown to fail:
# the validator must reject a broken copy, and the facts a copy with a
# wrong hash, version, patch, Depends or licence. (packaging/tests/linked.sh checks
# the components against the programs' symbols.)
# --downloaded: DIST is a release made elsewhere. What only the machine
# that made it has is then not asked: the Windows runtimes are not compared
# with this machine's, a Debian package's Depends' licences not with its
# build root's copyright files, and no SBOM is written again (that needs
# the build's component lists, build/components/); glibc's version is the
# one the release's BUILDINFO gives the linux root, and the wrong copies
# of a check not made are not tried.
#   packaging/tests/sbom.sh [--downloaded] [DIST]      (default: dist/)
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
log_name=test-sbom
. "$top/dev/lib.sh"

sh "$top/dev/ensure-packages" test-sbom
downloaded=
[ "${1:-}" != --downloaded ] || { downloaded=1; shift; }
dist=$(cd "${1:-$top/dist}" && pwd)
epoch=${SOURCE_DATE_EPOCH:-$(netid_commit_time)}
version=$(netid_version)
schema=$(sh "$top/packaging/sbom/schema")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# validate FILE...: the validator's verdict on each, in $work/verdicts.
validate() { /usr/bin/python3 "$top/packaging/sbom/validate.py" "$schema" "$@" > "$work/verdicts" 2>&1 || true; }
valid() { grep -qxF "$1: valid" "$work/verdicts"; }
faults() { grep -F "$1: " "$work/verdicts" | grep -vxF "$1: valid" | head -"${2:-1}" | sed "s|^$1: ||"; }
sha256() { sha256sum | cut -d' ' -f1; }

# The SHA-256 an SBOM gives: q SBOM JQ-FILTER
q() { jq -r "$2" "$1"; }
prop() { q "$1" "[$2.properties[]? | select(.name == \"$3\") | .value] | join(\"\\n\")"; }
qt='.components[] | select(."bom-ref" == "qt")'

# The program inside ARTEFACT of KIND, by other tools than the writer's.
program_sha256() {
    case "$2" in
    windows) unzip -p "$1" netid.exe | sha256 ;;
    linux) tar -xzOf "$1" "netid-$version/netid" | sha256 ;;
    rpm)
        # rpm's own record of the file: algorithm 8 is SHA-256.
        # shellcheck disable=SC2016 # rpm's query format
        [ "$(rpm -qp --qf '%{FILEDIGESTALGO}' "$1")" = 8 ] || { echo "not SHA-256"; return; }
        # shellcheck disable=SC2016
        rpm -qp --qf '[%{FILEDIGESTS} %{FILENAMES}\n]' "$1" | awk '$2 == "/usr/bin/netid" { print $1 }'
        ;;
    deb)
        rm -rf "$work/ar" && mkdir "$work/ar"
        (cd "$work/ar" && ar x "$1" && tar -xOf data.tar.* ./usr/bin/netid) | sha256
        ;;
    esac
}

# Each regular file of the gzip tarball FILE, "SHA256 NAME" a line.
tarball_files() {
    tar -tzvf "$1" | sed -n 's/^-[^ ]* *[^ ]* *[0-9]* [^ ]* [^ ]* //p' | while read -r member; do
        echo "$(tar -xzOf "$1" "$member" | sha256) $member"
    done
}

# facts SBOM ARTEFACT: the SBOM against the other views; fails on any
# difference, saying which.
facts() {
    doc=$1 file=$2
    ok=0
    kind=$(prop "$doc" .metadata.component netid:kind)
    differ() {
        log "$(basename "$doc"): $1 is '$2', $3 says '$4'"
        ok=1
    }
    check() { [ "$2" = "$4" ] || differ "$@"; }
    check "the artefact's SHA-256" "$(q "$doc" '.metadata.component.hashes[0].content')" sha256sum \
        "$(sha256 < "$file")"
    if [ "$kind" = fleet ]; then
        # Every file of the tarball, as GNU tar and sha256sum see it.
        check "the files" "$(q "$doc" '[.metadata.component.components[] | .hashes[0].content + " " + .name] | sort | join(" ")')" \
            "tar" "$(tarball_files "$file" | LC_ALL=C sort | xargs)"
        check "the version" "$(q "$doc" .metadata.component.version)" fleet/galaxy.yml \
            "$(sed -n 's/^version: *//p' "$top/fleet/galaxy.yml")"
    else
        check "the program's SHA-256" "$(q "$doc" '.metadata.component.components[0].hashes[0].content')" \
            "the program unpacked" "$(program_sha256 "$file" "$kind")"
        check "the version" "$(q "$doc" .metadata.component.version)" dev/version "$version"
    fi
    check "the time" "$(q "$doc" .metadata.timestamp)" SOURCE_DATE_EPOCH \
        "$(date -u -d "@$epoch" +%Y-%m-%dT%H:%M:%SZ)"
    # shellcheck disable=SC2016 # a jq variable
    check "the components it depends on" "$(q "$doc" '.metadata.component."bom-ref" as $r | [.dependencies[] | select(.ref == $r) | .dependsOn[]] | sort | join(" ")')" \
        "the component list" "$(q "$doc" '[.components[]."bom-ref"] | sort | join(" ")')"
    check "what the components depend on" "$(q "$doc" '[.dependencies[].dependsOn[]] - [.components[]."bom-ref"] | join(" ")')" \
        "the component list" ""
    case "$kind" in
    fleet)
        check "the Ansible it needs" "$(prop "$doc" '.components[] | select(."bom-ref" == "ansible-core")' netid:requires-ansible)" \
            fleet/meta/runtime.yml "$(sed -n 's/^requires_ansible: *["'"'"']\{0,1\}\([^"'"'"']*\).*/\1/p' "$top/fleet/meta/runtime.yml")"
        check "the netids it sends the hosts" "$(q "$doc" '[.components[] | select(.name == "netid") | .properties[] | select(.name == "netid:architecture") | .value] | sort | join(" ")')" \
            "dev/manifest's Linux architectures" "$(sh "$top/dev/release-query" --arches linux | xargs -n1 | LC_ALL=C sort | xargs)"
        ;;
    *)
        dsc_version=$(control_field "$dsc" Version)
        check "Qt's version" "$(q "$doc" "$qt | .version")" "the .dsc" "${dsc_version%%+*}"
        check "Qt's source version" "$(q "$doc" "$qt | .pedigree.ancestors[0].version")" "the .dsc" "$dsc_version"
        check "Qt's source files" "$(q "$doc" "[$qt | .pedigree.ancestors[0].components[] | select(.name | test(\"[.]tar[.]\")) | .hashes[0].content + \" \" + .name] | sort | join(\" \")")" \
            "the .dsc's Checksums-Sha256" "$(control_field "$dsc" Checksums-Sha256 | awk 'NF == 3 { print $1, $3 }' | LC_ALL=C sort | xargs)"
        check "the .dsc's SHA-256" "$(q "$doc" "$qt | .pedigree.ancestors[0].components[] | select(.name | endswith(\".dsc\")) | .hashes[0].content")" \
            sha256sum "$(sha256 < "$dsc")"
        # netid's changes to Qt: the tree's patches for Linux, none for Windows.
        expected=
        if [ "$kind" != windows ]; then
            expected=$(for patch in "$top"/packaging/qt-static/patches/*.patch; do
                echo "$(sha256 < "$patch")  Qt-$(basename "$patch")"
            done | LC_ALL=C sort)
        fi
        check "netid's changes to Qt" "$(prop "$doc" "$qt" netid:patch-sha256 | LC_ALL=C sort)" \
            "packaging/qt-static/patches" "$expected"
        check "the diffs of Qt's patches" "$(jq -j "[$qt | .pedigree.patches[]?.diff.text.content] | join(\"\")" "$doc" | sha256)" \
            "packaging/qt-static/patches" "$(if [ -n "$expected" ]; then cat "$top"/packaging/qt-static/patches/*.patch; fi | sha256)"
        if [ "$kind" = windows ]; then
            # Every DLL the image imports or delay-loads, as pefile reads it.
            unzip -p "$file" netid.exe > "$work/netid.exe"
            check "the DLLs it loads" "$(q "$doc" '[.components[] | select(any(.properties[]?; .name == "netid:system-component")) | .name + " " + (.properties[] | select(.name == "netid:loaded") | .value)] | sort | join(", ")')" \
                pefile "$(/usr/bin/python3 "$top/packaging/licences/pe-imports.py" "$work/netid.exe" | LC_ALL=C sort | paste -sd, | sed 's/,/, /g')"
        fi
        if [ "$kind" = windows ] && [ -z "$downloaded" ]; then
            # Cross-built on this machine: its runtime archives and packages.
            for ref in mingw-w64 libstdc++ libgcc libssp; do
                archive=$(prop "$doc" ".components[] | select(.\"bom-ref\" == \"$ref\")" netid:linked-file)
                check "$ref's archive SHA-256" "$(q "$doc" ".components[] | select(.\"bom-ref\" == \"$ref\") | .hashes[0].content")" \
                    "sha256sum $archive" "$(sha256 < "$archive")"
                # shellcheck disable=SC2046 # the package and its version
                set -- $(prop "$doc" ".components[] | select(.\"bom-ref\" == \"$ref\")" netid:debian-package)
                # shellcheck disable=SC2016 # dpkg-query's format
                check "$ref's package" "$1 $2" dpkg-query "$1 $(dpkg-query -W -f='${Version}' "$1")"
            done
        fi
        if [ "$kind" != windows ]; then
            # Both Linux netids link their build root's own glibc, arm64's
            # its multiarch package, not the cross toolchain's older copy.
            case "$(prop "$doc" .metadata.component netid:architecture)" in
            aarch64) libc=libc6-dev:arm64 ;;
            *) libc=libc6-dev ;;
            esac
            check "glibc's version" "$(q "$doc" '.components[] | select(."bom-ref" == "glibc") | .version')" \
                "$linux_record_name's $libc" "$(control_field --versions "$linux_record" Installed-Build-Depends | awk -v n="$libc" '$1 == n { print $2 }')"
        fi
        ;;
    esac
    return $ok
}

# The pinned Qt source, or a downloaded release's own (which
# packaging/verify-release checks first, signature and all); the Linux
# build root's record, the build's or the one the release's BUILDINFO
# holds (packaging/tests/buildinfo.sh checks it).
qt_source=$dist
linux_record=$top/build/buildinfo/linux linux_record_name=build/buildinfo/linux
if [ -n "$downloaded" ]; then
    linux_record=$work/linux-record linux_record_name="BUILDINFO's linux root"
    : > "$linux_record"
    [ ! -f "$dist/BUILDINFO" ] || awk -v RS= '/(^|\n)Build-Root: linux(\n|$)/ { print; exit }' "$dist/BUILDINFO" > "$linux_record"
else
    qt_source=$(sh "$top/packaging/qt-static/source")
fi
dsc=$(find "$qt_source" -maxdepth 1 -name 'qtbase-opensource-src_*.dsc' | head -1)
sboms=$(find "$dist" -maxdepth 1 -name '*.cdx.json' | LC_ALL=C sort)
[ -n "$sboms" ] || die "no SBOM in $dist (make sbom writes them)"
# shellcheck disable=SC2086 # one word per file
validate $sboms
for sbom in $sboms; do
    name=$(basename "$sbom")
    artefact=${sbom%.cdx.json}
    if valid "$sbom"; then
        pass "$name is valid CycloneDX 1.5"
    else
        fail "$name is not valid CycloneDX 1.5: $(faults "$sbom" 5 | xargs)"
    fi
    if [ ! -f "$artefact" ]; then
        fail "$name: no artefact $(basename "$artefact")"
        continue
    fi
    if facts "$sbom" "$artefact"; then pass "$name says what the artefact, the .dsc, the tree and this machine say"; else fail "$name's facts"; fi
    if [ -n "$downloaded" ]; then
        echo "SKIP: $name not written again: a downloaded release comes without its build's component lists"
        continue
    fi
    # Written again, from a copy of the artefact elsewhere: the same bytes.
    rm -rf "$work/again" && mkdir "$work/again"
    cp "$artefact" "$work/again/"
    kind=$(prop "$sbom" .metadata.component netid:kind)
    arch=$(prop "$sbom" .metadata.component netid:architecture)
    case "$kind" in
    windows) set -- windows "$top/build/components/windows" ;;
    linux | rpm | deb) set -- "$kind" "$arch" "$top/build/components/linux-$arch" ;;
    fleet) set -- fleet ;;
    esac
    if SOURCE_DATE_EPOCH=$epoch sh "$top/packaging/sbom/write" "$work/again/$(basename "$artefact")" "$@" 2> "$work/log" \
        && sh "$top/dev/compare" "$sbom" "$work/again/$name" > "$work/log" 2>&1; then
        pass "$name written again is the same bytes"
    else
        fail "$name written again differs:"
        cat "$work/log" >&2
    fi
done

# A broken copy: the schema check must reject it, which shows the
# validator is wired in (what the schema itself catches is CycloneDX's to
# test, not netid's).
base=$(for sbom in $sboms; do
    if jq -e "$qt" "$sbom" > /dev/null; then echo "$sbom"; fi
done | head -1)
base=${base:-$(echo "$sboms" | head -1)}
n=0
while IFS='|' read -r what filter; do
    n=$((n + 1))
    jq "$filter" "$base" > "$work/broken-$n.json"
    echo "$what" > "$work/broken-$n.what"
done << 'EOF'
a licence expression with a word not on the SPDX list|.metadata.component.licenses = [{"expression": "MIT AND Frobnicate-1.0"}]
EOF
validate "$work"/broken-*.json
for broken in "$work"/broken-*.json; do
    what=$(cat "${broken%.json}.what")
    if valid "$broken" || [ -z "$(faults "$broken")" ]; then
        fail "the schema check takes $what"
    else
        pass "the schema check rejects $what: $(faults "$broken")"
    fi
done

# Wrong facts in a copy that the schema still takes: each must be caught.
zeros=0000000000000000000000000000000000000000000000000000000000000000
while IFS='|' read -r what needs filter; do
    for sbom in $sboms; do
        case "$needs:$(prop "$sbom" .metadata.component netid:kind)" in
        any:* | static:windows | static:linux | static:rpm | static:deb | linux:linux | linux:rpm | linux:deb | fleet:fleet | windows:windows) ;;
        *) continue ;;
        esac
        jq "$filter" "$sbom" > "$work/wrong.json"
        validate "$work/wrong.json"
        valid "$work/wrong.json" || { fail "the copy with $what is not valid: no test of the facts"; break; }
        if facts "$work/wrong.json" "${sbom%.cdx.json}" 2> "$work/log"; then
            fail "the facts check takes $what ($(basename "$sbom"))"
        else
            pass "the facts check catches $what ($(basename "$sbom")): $(head -1 "$work/log" | sed 's/^[^:]*: [^:]*: //')"
        fi
        break
    done
done << EOF
a wrong artefact hash|any|.metadata.component.hashes[0].content = "$zeros"
a wrong program hash|any|.metadata.component.components[0].hashes[0].content = "$zeros"
another Qt version|static|($qt | .version) = "5.15.9"
a wrong Qt source hash|static|($qt | .pedigree.ancestors[0].components[0].hashes[0].content) = "$zeros"
the cross toolchain's glibc|linux|(.components[] | select(."bom-ref" == "glibc") | .version) = "2.36-8cross1"
a DLL netid.exe loads left out|windows|del(.components[] | select(.name == "winmm.dll")) | .dependencies[].dependsOn -= ["winmm.dll"]
a changed patch to Qt|linux|($qt | .pedigree.patches[0].diff.text.content) += "\n"
a file of the collection left out|fleet|del(.metadata.component.components[0])
a deployed netid left out|fleet|del(.components[] | select(."bom-ref" == "netid-linux-aarch64")) | .dependencies[].dependsOn -= ["netid-linux-aarch64"]
another Ansible needed|fleet|(.components[] | select(."bom-ref" == "ansible-core") | .properties[] | select(.name == "netid:requires-ansible") | .value) = ">=2.9"
EOF

# netid.exe with a DLL it loads that its SBOM does not list (winmm.dll's
# delay-import renamed in a copy of the zip): the check must name it.
for sbom in $sboms; do
    [ "$(prop "$sbom" .metadata.component netid:kind)" = windows ] || continue
    /usr/bin/python3 - "${sbom%.cdx.json}" "$work/planted.zip" << 'EOF_'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as given, zipfile.ZipFile(sys.argv[2], "w") as planted:
    for info in given.infolist():
        data = given.read(info)
        if info.filename == "netid.exe":
            data = data.replace(b"winmm.dll\0", b"winmx.dll\0", 1)
        planted.writestr(info, data)
EOF_
    facts "$sbom" "$work/planted.zip" 2> "$work/log" || true
    if grep -q "the DLLs it loads is .*winmm.dll delay-load.*, pefile says .*winmx.dll delay-load" "$work/log"; then
        pass "netid.exe loading a DLL its SBOM does not list fails: $(grep -o 'pefile says.*' "$work/log" | cut -c1-100)"
    else
        fail "netid.exe loading a DLL its SBOM does not list passes, or fails for another reason: $(cat "$work/log")"
    fi
done

tally
