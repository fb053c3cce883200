#!/bin/sh
# The Debian package as a user of this machine's release gets it: installed
# with apt-get in a fresh minimal root of that release, it pulls only
# runtime packages, puts netid on the PATH, has its manual page, and run on
# the host dev/test-host.sh lays out writes the report EXPECTED_REPORT
# (tests/expected_report) gives there; purged, it leaves none of its files
# behind. SUITE names another release (bullseye, bookworm, trixie) for a
# deb built on that one.
#   packaging/debian/tests/install.sh DEB EXPECTED_REPORT [SUITE]      (as root)
set -eu

deb=$(realpath "$1")
expected_report=$(realpath "$2")
top=$(cd "$(dirname "$0")/../../.." && pwd)
. "$top/dev/test-host.sh"
suite=${3:-$(. /etc/os-release && echo "$VERSION_CODENAME")}
started=$(date +%s)
root=$(mktemp -d "${TMPDIR:-/tmp}/netid-deb-install.XXXXXX")
log=$root.log
trap 'test_host_down; rm -rf "$root" "$log"' EXIT

fail() {
    echo "deb-install: $*" >&2
    exit 1
}
in_root() { sh "$top/dev/chroot-run" "$root" "$@"; }
apt_in_root() { # ARG...: apt-get in the root, its output shown only when it fails
    in_root env DEBIAN_FRONTEND=noninteractive apt-get -q -y "$@" > "$log" 2>&1 \
        || { cat "$log" >&2; fail "apt-get $* failed in the $suite root"; }
}
# shellcheck disable=SC2016 # dpkg-query's format
installed_packages() { in_root dpkg-query -W -f='${Package}\n' | LC_ALL=C sort; }

sh "$top/dev/debian-root" "$suite" "$root"
cp "$deb" "$root/tmp/"

# man-db is installed first, so that what the package pulls is measured alone.
apt_in_root update
apt_in_root install man-db
installed_packages > "$root/tmp/before"
apt_in_root install "/tmp/$(basename "$deb")"
installed_packages > "$root/tmp/after"

pulled=$(LC_ALL=C comm -13 "$root/tmp/before" "$root/tmp/after")
# shellcheck disable=SC2086 # one word per package
echo "deb-install: $(echo "$pulled" | wc -l) packages installed on $suite:" $pulled
echo "$pulled" | grep -qx netid || fail "netid is not among the packages installed"
build_packages=$(echo "$pulled" | grep -E -e '-dev$|-dev-tools$' \
    -e '^(binutils.*|build-essential|clang.*|cmake|cpp(-[0-9]+)?|debhelper|dpkg-dev|g\+\+(-[0-9]+)?|gcc(-[0-9]+)?|make|qmake.*)$' \
    || true)
# shellcheck disable=SC2086 # one word per package
[ -z "$build_packages" ] || fail "the package pulled build packages:" $build_packages

found=$(in_root sh -c 'command -v netid') || true
[ "$found" = /usr/bin/netid ] || fail "netid on the PATH is '$found', not /usr/bin/netid"

mkdir "$root/tmp/run"
test_host_up "netid-deb-$$"
test_host_run "$root" "$root/tmp/out" 'cd /tmp/run && exec netid'
test_host_check "$root/tmp/out" "$root/tmp/run/interfaces.txt" || fail "netid's report on $suite is wrong"

in_root man netid > "$root/tmp/man.txt" 2>&1 || fail "man netid failed: $(cat "$root/tmp/man.txt")"
{ grep -q '^NETID(1)' "$root/tmp/man.txt" && grep -q 'network identity to interfaces\.txt' "$root/tmp/man.txt"; } \
    || fail "man netid does not show netid(1): $(head -5 "$root/tmp/man.txt")"

# The root and the directories the package shared with others (/usr/bin)
# stay; nothing else may. dpkg names the root "/." and no package owns it.
in_root dpkg -L netid > "$root/tmp/files"
apt_in_root purge netid
# shellcheck disable=SC2016 # the sh in the root expands them
left=$(in_root sh -c 'while read -r path; do
        [ "$path" != /. ] || continue
        [ -e "$path" ] || [ -L "$path" ] || continue
        [ -d "$path" ] && dpkg-query -S "$path" >/dev/null 2>&1 || echo "$path"
    done' < "$root/tmp/files")
# shellcheck disable=SC2086 # one word per path
[ -z "$left" ] || fail "apt-get purge netid left behind:" $left

echo "deb-install: $(basename "$deb") installs, runs, has its manual page and purges cleanly" \
    "on $suite ($(($(date +%s) - started)) s)"
