#!/bin/sh
# DIST/BUILDINFO says what the release in DIST is, as other views of the
# same things show it: every file DIST holds is listed with the size and
# SHA-256 that stat and sha256sum give, and nothing else is; the commit is
# the one git has for HEAD (in a clone); SOURCE_DATE_EPOCH is the time the
# tarballs' entries carry; the Qt source is the .dsc's; every build root
# lists its packages, a Debian package's by the .buildinfo dpkg wrote for
# it, which DIST holds and which gives that package's checksum; and every
# build root names the archive states its apt lists are at, its own
# release's among them. DIST is only read.
# A release whose source tarball DIST holds must name the commit that
# tarball's dev/source-commit names. --downloaded: DIST is a release made
# elsewhere, whose commit need not be this clone's HEAD.
#   packaging/tests/buildinfo.sh [--downloaded] [DIST]      (default: dist/)
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
log_name=buildinfo-test
. "$top/dev/lib.sh"
sh "$top/dev/ensure-packages" control-files

downloaded=
[ "${1:-}" != --downloaded ] || { downloaded=1; shift; }
dist=$(cd "${1:-$top/dist}" && pwd)
info=$dist/BUILDINFO
[ -f "$info" ] || die "no $info"
field() { sed -n "s/^$1: //p" "$info"; }

# The files: those BUILDINFO lists against those DIST holds.
# The scratch files go outside DIST, which may be a read-only download.
work=$(mktemp -d "${TMPDIR:-/tmp}/netid-buildinfo-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
sed -n '/^Checksums-Sha256:/,/^[^ ]/s/^ \([0-9a-f]\{64\}\) \([0-9]*\) \(.*\)/\1 \2 \3/p' "$info" |
    LC_ALL=C sort -k3 > "$work/listed"
(cd "$dist" && find . -maxdepth 1 -type f ! -name BUILDINFO ! -name 'SHA256SUMS*' ! -name '.*' -printf '%f\n' |
    LC_ALL=C sort | while read -r file; do
        printf '%s %s %s\n' "$(sha256sum < "$file" | cut -d' ' -f1)" "$(stat -c %s "$file")" "$file"
    done) > "$work/held"
if cmp -s "$work/listed" "$work/held"; then
    pass "BUILDINFO lists the $(wc -l < "$work/held") files of the release, each with its size and SHA-256"
else
    fail "BUILDINFO's checksums are not the files':"
    diff "$work/listed" "$work/held" >&2 || true
fi

tarball=$dist/$(source_tarball_name)
if [ -f "$tarball" ]; then
    made_from=$(tar -xzOf "$tarball" "netid-$(netid_version)/dev/source-commit" | cut -d' ' -f1)
    if [ "$(field Commit)" = "$made_from" ]; then
        pass "the commit its source tarball names, $made_from"
    else
        fail "BUILDINFO names commit '$(field Commit)', its source tarball $made_from"
    fi
fi
if [ -z "$downloaded" ] && in_clone; then
    head=$(git -C "$top" rev-parse HEAD)
    if [ "$(field Commit)" = "$head" ]; then
        pass "made from HEAD, $head"
    else
        fail "BUILDINFO names commit '$(field Commit)', HEAD is $head"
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

roots=$(grep -c '^Build-Root:' "$info" || true)
empty=$(awk '/^Build-Root:/ { if (name != "" && n == 0) print name; name = $2; n = 0; next }
    /^  [^ ]+ [^ ]+$/ || /^ Buildinfo: / { n++ }
    /^[^ ]/ && !/^Build-Root:/ { if (name != "" && n == 0) print name; name = "" }
    END { if (name != "" && n == 0) print name }' "$info")
if [ "$roots" -gt 0 ] && [ -z "$empty" ]; then
    pass "$roots build roots, each with its packages' versions or dpkg's .buildinfo"
else
    fail "build roots: $roots, without packages: ${empty:-none}"
fi

# Each Debian package's build root is the .buildinfo published beside it:
# one BUILDINFO names, whose Checksums-Sha256 gives the package's size and
# SHA-256, and which lists the packages the build had.
for deb in "$dist"/netid_*.deb; do
    [ -e "$deb" ] || continue
    name=$(basename "$deb")
    record=${name%.deb}.buildinfo
    if ! grep -qxF " Buildinfo: $record" "$info"; then
        fail "no build root of BUILDINFO names $record, dpkg's record of $name"
    elif [ ! -f "$dist/$record" ]; then
        fail "BUILDINFO names $record, which the release does not hold"
    elif ! control_field "$dist/$record" Checksums-Sha256 |
        grep -qxF " $(sha256sum < "$deb" | cut -d' ' -f1) $(stat -c %s "$deb") $name"; then
        fail "$record does not give $name's size and SHA-256"
    elif [ -z "$(control_field --versions "$dist/$record" Installed-Build-Depends)" ]; then
        fail "$record lists no Installed-Build-Depends"
    else
        pass "$record, named by BUILDINFO, is dpkg's record of $name and its build's packages"
    fi
done

# Each root's " Archive: CODENAME SHA256 DATE" lines: a SHA-256 and a date
# each, and one for the root's own release, which its " Release:" line
# names in parentheses (Debian GNU/Linux NN (CODENAME)); the roots made
# here (the Linux build root, each Debian package's) one for its updates
# and one for its security updates too.
archives=$(grep -c '^ Archive:' "$info" || true)
wrong=$(awk '
    function end_root() {
        if (name != "" && !own) print name ": no Archive line for its release, " release
        if (name == "linux" || name ~ /^deb-/) {
            if (!updates) print name ": no Archive line for " release "-updates"
            if (!security) print name ": no Archive line for " release "-security"
        }
        name = ""
    }
    /^Build-Root:/ { end_root(); name = $2; own = updates = security = 0; release = ""; next }
    /^[^ ]/ { end_root(); next }
    name != "" && /^ Release:/ { release = $NF; gsub(/[()]/, "", release) }
    name != "" && /^ Archive:/ {
        if (length($3) != 64 || $3 ~ /[^0-9a-f]/) print name ": " $3 " is no SHA-256"
        date = $0
        sub(/^ Archive: [^ ]+ [^ ]+ /, "", date)
        gsub(/\047/, "", date)
        if (system("date -d \047" date "\047 > /dev/null 2>&1") != 0) print name ": \"" date "\" is no date"
        if ($2 == release) own = 1
        if ($2 == release "-updates") updates = 1
        if ($2 == release "-security") security = 1
    }
    END { end_root() }' "$info")
if [ "$archives" -gt 0 ] && [ -z "$wrong" ]; then
    pass "every build root names the archive state of its release ($archives suites, each with a SHA-256 and a date)"
else
    fail "the build roots' archive states ($archives suites): ${wrong:-none recorded}"
fi

tally
