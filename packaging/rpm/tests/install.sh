#!/bin/sh
# The RPMs as their users get them: each installed with rpm --root into an
# empty root (a fresh rpm database and nothing else: no shell, no C
# library), without --nodeps, so it must declare no requirement but rpm's
# own; there netid, the one the RPM was made from, run on the host
# dev/test-host.sh lays out (through qemu-aarch64-static for aarch64 on
# another machine), must exit 0, print nothing and write the report that
# EXPECTED_REPORT (tests/expected_report) gives there, byte for byte. Its
# manual page, README (linux_readme rpm) and licence
# must be in place; erased, it must leave none of its files behind, and
# nothing but folders, the rpm database and the test's own files in the
# root.
#
# For each ARCH FOLDER pair (as for packaging/rpm/dist), the RPM is
# DIST_DIR/netid-VERSION-1.ARCH.rpm (DIST_DIR: dist/) made from
# FOLDER/netid; an architecture whose FOLDER/netid is not built is skipped,
# saying so.
#   packaging/rpm/tests/install.sh EXPECTED_REPORT ARCH FOLDER [ARCH FOLDER]...   (as root)
set -eu

log_name="rpm-install" usage="EXPECTED_REPORT ARCH FOLDER..."
# shellcheck source=packaging/tests/arches.sh
. "$(dirname "$0")/../../tests/arches.sh"
expected_report=$(realpath "$1")
shift
. "$top/dev/test-host.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/netid-rpm-install.XXXXXX")
trap 'test_host_down; rm -rf "$work"' EXIT

# try ARCH FOLDER: the RPM of ARCH, judged; returns 1 on the first fault,
# saying what it is. (It runs as a condition, where set -e does not hold:
# every step is checked.)
try() {
    arch=$1 netid=$2/netid
    rpm=$dist/netid-$version-1.$arch.rpm
    root=$work/$arch
    out=$work/$arch.out
    fault() { fail "$arch: $*"; }
    in_root() { rpm --root "$root" --define '_dbpath /var/lib/rpm' "$@"; }

    [ -f "$rpm" ] || { fault "no $rpm, though $netid is built (make dist-rpm)"; return 1; }
    rpm -K "$rpm" > "$work/checksig" 2>&1 || { fault "rpm -K: $(cat "$work/checksig")"; return 1; }
    found=$(rpm -qp --qf '%{NAME}-%{VERSION}-%{RELEASE}.%{ARCH}' "$rpm") || { fault "rpm -qp cannot read $rpm"; return 1; }
    [ "$found" = "netid-$version-1.$arch" ] || { fault "the RPM's header says $found"; return 1; }
    requires=$(rpm -qp --requires "$rpm") || { fault "rpm -qp --requires failed"; return 1; }
    requires=$(echo "$requires" | grep -v '^rpmlib(' || true)
    # shellcheck disable=SC2086 # one word per requirement
    [ -z "$requires" ] || { fault "the RPM requires" $requires "(is its netid really self-contained?)"; return 1; }

    { mkdir "$root" && in_root --initdb; } || { fault "could not make an empty rpm root"; return 1; }
    # An RPM of another architecture than this machine's goes into the
    # root as it would on a machine of its own (rpm would refuse it here).
    foreign=
    [ "$arch" = "$(uname -m)" ] || foreign=--ignorearch
    in_root -i $foreign "$rpm" > "$work/install" 2>&1 || { fault "rpm -i into an empty root: $(cat "$work/install")"; return 1; }
    in_root -V netid > "$work/verify" 2>&1 || { fault "rpm -V: $(cat "$work/verify")"; return 1; }
    cmp -s "$root/usr/bin/netid" "$netid" || { fault "/usr/bin/netid is not $netid"; return 1; }
    zcat "$root/usr/share/man/man1/netid.1.gz" | grep -q "^\.TH NETID 1 .*\"netid $version\"" \
        || { fault "/usr/share/man/man1/netid.1.gz is not netid $version's manual page"; return 1; }
    linux_readme rpm | cmp -s - "$root/usr/share/doc/netid/README" \
        || { fault "/usr/share/doc/netid/README is not the RPM's README for $version"; return 1; }
    cmp -s "$root/usr/share/licenses/netid/LICENSE" "$top/LICENSE" || { fault "the licence is not LICENSE"; return 1; }
    [ -f "$root/usr/share/licenses/netid/third-party/THIRD-PARTY.txt" ] \
        || { fault "no /usr/share/licenses/netid/third-party/THIRD-PARTY.txt"; return 1; }

    # Under qemu when this machine is not ARCH: qemu-aarch64-static needs
    # nothing, and sits in the root's /tmp, the test's own.
    mkdir -p "$root/tmp/run" || { fault "could not make $root/tmp/run"; return 1; }
    if [ "$(uname -m)" = "$arch" ]; then
        set -- /usr/bin/netid
    else
        qemu=$(command -v "qemu-$arch-static") || { fault "no qemu-$arch-static to run the $arch netid"; return 1; }
        cp "$qemu" "$root/tmp/qemu" || { fault "could not copy $qemu into the root"; return 1; }
        set -- /tmp/qemu /usr/bin/netid
    fi
    test_host_chroot "$root" "$out" /tmp/run "$@" || { fault "could not run netid on the host laid out"; return 1; }
    test_host_check "$out" "$root/tmp/run/interfaces.txt" || { fault "netid's report in the empty root is wrong"; return 1; }

    rpm -qlp "$rpm" > "$work/files" || { fault "rpm -qlp failed"; return 1; }
    in_root -e netid > "$work/erase" 2>&1 || { fault "rpm -e: $(cat "$work/erase")"; return 1; }
    ! in_root -q netid > /dev/null 2>&1 || { fault "rpm -q still finds netid after rpm -e"; return 1; }
    left=$(while read -r path; do
        [ ! -e "$root$path" ] && [ ! -L "$root$path" ] || echo "$path"
    done < "$work/files")
    # shellcheck disable=SC2086 # one word per path
    [ -z "$left" ] || { fault "rpm -e left the RPM's" $left; return 1; }
    # Folders rpm made for the RPM's files but owns for no package
    # (/usr/bin in an empty root) stay, as do the database and the test's
    # own files; nothing else may.
    others=$(cd "$root" && find . ! -type d ! -path './var/lib/rpm/*' ! -path './tmp/*' ! -path ./etc/resolv.conf) \
        || { fault "could not list what the root holds after rpm -e"; return 1; }
    # shellcheck disable=SC2086 # one word per path
    [ -z "$others" ] || { fault "after rpm -e the root still holds" $others; return 1; }
    return 0
}

test_host_up "netid-rpm-$$"
while [ $# -gt 0 ]; do
    arch=$1 folder=$2
    shift 2
    built "$arch" "$folder" || continue
    if try "$arch" "$folder"; then
        pass "$arch: netid-$version-1.$arch.rpm installs into an empty root with no --nodeps," \
            "writes the expected report there and erases without a trace"
    fi
done
packages_tally
