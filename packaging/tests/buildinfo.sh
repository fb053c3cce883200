#!/bin/sh
# DIST/BUILDINFO says what the release in DIST is, as other views of the
# same things show it. It is read with python3-debian, as dpkg's own
# .buildinfo would be: deb822 paragraphs, the release's first, then one per
# build root. Every file DIST holds is listed with the size and SHA-256
# that stat and sha256sum give, and nothing else is; the commit is the one
# git has for HEAD (in a clone), and every root names it; SOURCE_DATE_EPOCH
# is the time the tarballs' entries carry; the Qt source is the .dsc's, in
# every root that names it; every build root lists its packages with exact
# versions; every artefact (zip,
# tarball, RPM, Debian package) is one root's, with the size and SHA-256 of
# the file; and every build root names the archive states its apt lists
# are at, its own release's among them. A copy of BUILDINFO with a root
# left out must fail the last two. DIST is only read.
# A release whose source tarball DIST holds must name the commit that
# tarball's dev/source-commit names. --downloaded: DIST is a release made
# elsewhere, whose commit need not be this clone's HEAD.
#   packaging/tests/buildinfo.sh [--downloaded] [DIST]      (default: dist/)
set -eu
log_name=buildinfo-test usage="[--downloaded] [DIST]"
# shellcheck source=packaging/tests/opening.sh
. "$(dirname "$0")/opening.sh"
sh "$top/dev/ensure-packages" control-files

downloaded=
[ "${1:-}" != --downloaded ] || { downloaded=1; shift; }
dist=$(cd "${1:-$top/dist}" && pwd)
info=$dist/BUILDINFO
[ -f "$info" ] || die "no $info"
# The scratch files go outside DIST, which may be a read-only download.
work=$(mktemp -d "${TMPDIR:-/tmp}/netid-buildinfo-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

# read_info FILE QUERY [ARG]: what BUILDINFO FILE says, read with
# python3-debian:
#   field NAME      the release's field NAME
#   files           its Checksums-Sha256, "SHA256 SIZE NAME" a line
#   roots           each root's fields NAME=VALUE it shares with the
#                   release (Commit, Qt-Source), "ROOT NAME=VALUE" a line
#   buildinfos      the .buildinfo files the roots name, a line each
#   made            each artefact a root names, "SHA256 SIZE NAME ROOT"
#                   (its Checksums-Sha256, or its Buildinfo's)
#   faults DIST     what is wrong with the roots, a line each
#   packages RELEASE  each package a root of RELEASE (its Build-Release)
#                   made here lists (not a Debian package's .buildinfo),
#                   "ROOT NAME VERSION", NAME without an architecture
read_info() {
    /usr/bin/python3 - "$@" << 'EOF_'
import email.utils, os, re, sys
from debian import deb822

path, query, *rest = sys.argv[1:]
with open(path, encoding="utf-8") as f:
    head, *roots = list(deb822.Deb822.iter_paragraphs(f))

def checksums(paragraph):
    return [l.split() for l in paragraph.get("Checksums-Sha256", "").splitlines() if l.strip()]

if query == "field":
    print(head.get(rest[0], ""))
elif query == "files":
    for line in checksums(head):
        print(*line)
elif query == "roots":
    for root in roots:
        for name in ("Commit", "Qt-Source"):
            if name in root:
                print(root["Build-Root"], f"{name}={root[name]}")
elif query == "buildinfos":
    for root in roots:
        if "Buildinfo" in root:
            print(root["Buildinfo"])
elif query == "made":
    for root in roots:
        lines = checksums(root)
        if "Buildinfo" in root:
            with open(os.path.join(rest[0], root["Buildinfo"]), encoding="utf-8") as f:
                lines = [l for l in checksums(deb822.Deb822(f)) if l[2].endswith(".deb")]
        for line in lines:
            print(*line, root["Build-Root"])
elif query == "packages":
    for root in roots:
        if "Buildinfo" in root or root.get("Build-Release") != rest[0]:
            continue
        for alternatives in deb822.PkgRelation.parse_relations(root.get("Installed-Build-Depends", "")):
            for r in alternatives:
                print(root["Build-Root"], r["name"], (r["version"] or ("", "-"))[1])
elif query == "faults":
    if not roots:
        print("no build root")
    for root in roots:
        name = root.get("Build-Root", "?")
        if "Buildinfo" in root:
            with open(os.path.join(rest[0], root["Buildinfo"]), encoding="utf-8") as f:
                depends = deb822.Deb822(f).get("Installed-Build-Depends", "")
        else:
            depends = root.get("Installed-Build-Depends", "")
        relations = deb822.PkgRelation.parse_relations(depends)
        if not relations:
            print(f"{name}: no packages")
        for alternatives in relations:
            for r in alternatives:
                if len(alternatives) > 1 or not r["version"] or r["version"][0] != "=":
                    print(f"{name}: {r['name']} without one exact version")
        # Its own release's suite (Debian GNU/Linux NN (CODENAME)), and for
        # the root made here (the Linux build root) its updates and security updates.
        release = re.search(r"\(([a-z]+)\)$", root.get("Build-Release", ""))
        release = release.group(1) if release else "?"
        wanted = {release}
        if name == "linux":
            wanted |= {release + "-updates", release + "-security"}
        seen = set()
        for line in root.get("Build-Archives", "").strip().splitlines():
            suite, digest, date = (line.split(None, 2) + ["", ""])[:3]
            if not re.fullmatch(r"[0-9a-f]{64}", digest):
                print(f"{name}: {digest} is no SHA-256")
            try:
                email.utils.parsedate_to_datetime(date)
            except (TypeError, ValueError):
                print(f'{name}: "{date}" is no date')
            seen.add(suite)
        for suite in sorted(wanted - seen):
            print(f"{name}: no archive state of {suite}")
else:
    sys.exit(f"no query {query}")
EOF_
}
field() { read_info "$info" field "$1"; }

# The files: those BUILDINFO lists against those DIST holds.
read_info "$info" files | LC_ALL=C sort -k3 > "$work/listed"
(cd "$dist" && find . -maxdepth 1 -type f ! -name BUILDINFO ! -name 'SHA256SUMS*' ! -name '.*' -printf '%f\n' |
    LC_ALL=C sort | while read -r file; do
        printf '%s %s %s\n' "$(sha256sum < "$file" | cut -d' ' -f1)" "$(stat -c %s "$file")" "$file"
    done) > "$work/held"
if [ -s "$work/held" ] && cmp -s "$work/listed" "$work/held"; then
    pass "BUILDINFO lists the $(wc -l < "$work/held") files of the release, each with its size and SHA-256"
else
    fail "BUILDINFO's checksums are not the files':"
    diff "$work/listed" "$work/held" >&2 || true
fi

commit=$(field Commit)
tarball=$dist/$(source_tarball_name)
if [ -f "$tarball" ]; then
    made_from=$(tar -xzOf "$tarball" "netid-$(netid_version)/dev/source-commit" | cut -d' ' -f1)
    if [ "$commit" = "$made_from" ]; then
        pass "the commit its source tarball names, $made_from"
    else
        fail "BUILDINFO names commit '$commit', its source tarball $made_from"
    fi
fi
if [ -z "$downloaded" ] && in_clone; then
    head=$(git -C "$top" rev-parse HEAD)
    if [ "$commit" = "$head" ]; then
        pass "made from HEAD, $head"
    else
        fail "BUILDINFO names commit '$commit', HEAD is $head"
    fi
fi

epoch=$(field Source-Date-Epoch)
when=$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
for tarball in "$dist"/netid-*.tar.gz; do
    [ -e "$tarball" ] || continue
    dates=$(tar --utc --full-time -tvzf "$tarball" | awk '{ print $4 " " $5 }' | sort -u)
    if [ "$dates" = "$when" ]; then
        pass "$(basename "$tarball")'s entries are dated SOURCE_DATE_EPOCH, $when"
    else
        fail "$(basename "$tarball")'s entries are dated $(echo "$dates" | xargs), not $when (SOURCE_DATE_EPOCH $epoch)"
    fi
done

# The release's own .dsc, else the pinned one; a downloaded release's
# alone (packaging/verify-release checks it first, signature and all).
set -- "$dist"
[ -n "$downloaded" ] || set -- "$dist" "$(sh "$top/packaging/qt-static/source")"
dsc=$(find "$@" -maxdepth 1 -name 'qtbase-opensource-src_*.dsc' | head -1)
qt="$(control_field "$dsc" Source) $(control_field "$dsc" Version)"
if [ "$(field Qt-Source)" = "$qt" ]; then
    pass "Qt source $qt, as its .dsc says"
else
    fail "BUILDINFO's Qt source is '$(field Qt-Source)', the .dsc's $qt"
fi
read_info "$info" roots > "$work/roots"
wrong=$(while read -r root value; do
    case "$value" in "Commit=$commit" | "Qt-Source=$qt") ;; *) echo "$root $value" ;; esac
done < "$work/roots")
if [ -s "$work/roots" ] && [ -z "$wrong" ]; then
    pass "every build root names the commit, and those that built Qt its source, as the release does"
else
    fail "build roots name another commit or Qt source: ${wrong:-no root names any}"
fi

# made BUILDINFO: every artefact of the release is one root's, with the
# file's size and SHA-256; says what is not.
made() {
    read_info "$1" made "$dist" > "$work/made" || return 1
    ok=0
    for file in "$dist"/*.zip "$dist"/*.tar.gz "$dist"/*.rpm "$dist"/*.deb; do
        [ -e "$file" ] || continue
        name=$(basename "$file")
        roots=$(while read -r _ _ made_name root; do [ "$made_name" != "$name" ] || echo "$root"; done < "$work/made" | xargs)
        case "$roots" in
        *' '*) log "$name is made by more than one root: $roots"; ok=1 ;;
        '') log "$name is made by no build root BUILDINFO names"; ok=1 ;;
        *)
            grep -qxF "$(sha256sum < "$file" | cut -d' ' -f1) $(stat -c %s "$file") $name $roots" "$work/made" \
                || { log "$name: root $roots gives another size or SHA-256"; ok=1; }
            ;;
        esac
    done
    return $ok
}
# The roots' faults, or none.
faults() { read_info "$1" faults "$dist"; }

if made "$info"; then
    pass "every artefact is made by one build root, with its size and SHA-256"
else
    fail "artefacts and build roots"
fi
faults "$info" > "$work/faults"
if [ ! -s "$work/faults" ]; then
    pass "every build root lists its packages with exact versions, and names the archive state of its release"
else
    fail "the build roots: $(xargs < "$work/faults")"
fi
# unserved BUILDINFO: the packages of its roots of this machine's release
# at a version that Debian's archive, as this machine's apt serves it now,
# does not have (one installed from backports, a local .deb, or not
# updated), "ROOT NAME VERSION" a line. Another architecture's package
# (libc6-dev:arm64) by its name alone: the archive builds both from one
# upload, at one version.
this_release=$(. /etc/os-release && echo "$PRETTY_NAME")
archive_suites=$(debian_suites)
unserved() {
    read_info "$1" packages "$this_release" > "$work/listed-packages"
    # shellcheck disable=SC2046 # one word per package
    archive_versions $(cut -d' ' -f2 "$work/listed-packages" | LC_ALL=C sort -u) > "$work/served"
    while read -r root package version; do
        grep -qxF "$package $version" "$work/served" || echo "$root $package $version"
    done < "$work/listed-packages"
}
if [ -z "$downloaded" ]; then
    unserved "$info" > "$work/unserved"
    if [ -s "$work/unserved" ]; then
        fail "build roots list packages that Debian's archive does not serve: $(paste -sd, "$work/unserved" | sed 's/,/, /g')"
    else
        pass "every package the build roots of $this_release list is at a version Debian's archive serves"
    fi
    # One recorded at a version of backports' must be caught.
    sed 's/^\( [a-z0-9.+-]* (= \)\([^)]*\)),$/\1\2~bpo12+1),/' "$info" > "$work/backports"
    if [ -n "$(unserved "$work/backports")" ]; then
        pass "BUILDINFO with backports' versions fails: $(unserved "$work/backports" | head -1)"
    else
        fail "BUILDINFO with backports' versions passes the archive's check"
    fi
fi

# Without the paragraph of a root that made artefacts (each in turn), the
# artefacts' check must fail.
cut -d' ' -f4 "$work/made" | LC_ALL=C sort -u > "$work/makers"
while read -r root; do
    /usr/bin/python3 - "$info" "$root" > "$work/without" << 'EOF_'
import sys
from debian import deb822
with open(sys.argv[1], encoding="utf-8") as f:
    kept = [p for p in deb822.Deb822.iter_paragraphs(f) if p.get("Build-Root") != sys.argv[2]]
print("\n".join(p.dump() for p in kept), end="")
EOF_
    if made "$work/without" 2> "$work/log"; then
        fail "BUILDINFO without the root $root passes the artefacts' check"
    else
        pass "BUILDINFO without the root $root fails: $(head -1 "$work/log" | sed 's/^[^:]*: //')"
    fi
done < "$work/makers"

tally
