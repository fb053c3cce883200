#!/bin/sh
# The Debian packages as their users get them: each installed with dpkg -i
# into a fresh minimal root (dev/root-tarball) of every Debian release
# dev/manifest gives the role static-tests, which has no Qt; an arm64
# package into a root that takes arm64 as a foreign architecture, as a
# multiarch amd64 machine would, its netid run through qemu-aarch64-static.
# There /usr/bin/netid must be byte for byte the netid of the
# architecture's Linux tarball, dpkg --verify must find nothing changed,
# the README must be linux_readme deb's and the manual page this
# version's; netid, run on the host dev/test-host.sh lays out, must exit 0,
# print nothing and write the report EXPECTED_REPORT (tests/expected_report)
# gives there; and dpkg --purge must leave none of the package's files.
# ARCH FOLDER pairs as for packaging/deb/build; an architecture whose
# FOLDER/netid is not built is skipped, saying so.
#   packaging/deb/tests/install.sh EXPECTED_REPORT ARCH FOLDER [ARCH FOLDER]...   (as root)
set -eu

log_name="deb-install" usage="EXPECTED_REPORT ARCH FOLDER..."
# shellcheck source=packaging/tests/arches.sh
. "$(dirname "$0")/../../tests/arches.sh"
expected_report=$(realpath "$1")
shift
. "$top/dev/test-host.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/netid-deb-install.XXXXXX")
trap 'test_host_down; rm -rf "$work"' EXIT

# try SUITE ARCH: the package of ARCH in a root of SUITE, judged; returns 1
# on the first fault, saying what it is. (It runs as a condition, where
# set -e does not hold: every step is checked.)
try() {
    suite=$1 arch=$2
    name=$(artefact_name deb "$arch")
    deb_arch=${name##*_}
    deb_arch=${deb_arch%.deb}
    root=$work/root
    fault() { fail "$suite, $name: $*"; }
    in_root() { sh "$top/dev/chroot-run" "$root" "$@"; }

    unpack_root "$root" "$suite" || { fault "could not make the root"; return 1; }
    cp "$dist/$name" "$root/tmp/" || { fault "no $dist/$name (make dist-deb)"; return 1; }
    if [ "$deb_arch" != "$(dpkg --print-architecture)" ]; then
        in_root dpkg --add-architecture "$deb_arch" || { fault "dpkg --add-architecture $deb_arch failed"; return 1; }
    fi
    in_root dpkg -i "/tmp/$name" > "$work/install" 2>&1 || { fault "dpkg -i: $(cat "$work/install")"; return 1; }
    in_root dpkg --verify netid > "$work/verify" 2>&1 || { fault "dpkg --verify: $(cat "$work/verify")"; return 1; }
    cmp -s "$root/usr/bin/netid" "$work/$arch.netid" || { fault "/usr/bin/netid is not the netid of $tarball"; return 1; }
    linux_readme deb | cmp -s - "$root/usr/share/doc/netid/README" \
        || { fault "/usr/share/doc/netid/README is not the package's README for $version"; return 1; }
    zcat "$root/usr/share/man/man1/netid.1.gz" | grep -q "^\.TH NETID 1 .*\"netid $version\"" \
        || { fault "/usr/share/man/man1/netid.1.gz is not netid $version's manual page"; return 1; }
    [ -f "$root/usr/share/doc/netid/third-party/THIRD-PARTY.txt" ] \
        || { fault "no /usr/share/doc/netid/third-party/THIRD-PARTY.txt"; return 1; }

    start=/usr/bin/netid
    runner=$(sh "$top/packaging/linux/tests/runner" "$root/usr/bin/netid") || { fault "nothing to run it with"; return 1; }
    if [ -n "$runner" ]; then
        cp "$runner" "$root/tmp/qemu" || { fault "could not copy $runner into the root"; return 1; }
        start="/tmp/qemu /usr/bin/netid"
    fi
    mkdir -p "$root/tmp/run"
    test_host_run "$root" "$work/out" "cd /tmp/run && exec env $(test_host_env LC_ALL=C.UTF-8) $start" \
        || { fault "could not run netid on the host laid out"; return 1; }
    test_host_check "$work/out" "$root/tmp/run/interfaces.txt" || { fault "netid's report in the root is wrong"; return 1; }

    in_root dpkg -L netid > "$work/files" || { fault "dpkg -L failed"; return 1; }
    in_root dpkg --purge netid > "$work/purge" 2>&1 || { fault "dpkg --purge: $(cat "$work/purge")"; return 1; }
    left=$(while read -r path; do
        [ ! -f "$root$path" ] && [ ! -L "$root$path" ] || echo "$path"
    done < "$work/files")
    # shellcheck disable=SC2086 # one word per path
    [ -z "$left" ] || { fault "dpkg --purge left the package's" $left; return 1; }
    rm -rf "$root"
}

test_host_up "netid-deb-$$"
while [ $# -gt 0 ]; do
    arch=$1 folder=$2
    shift 2
    built "$arch" "$folder" || continue
    tarball=$dist/$(artefact_name linux "$arch")
    tar -C "$work" -xzf "$tarball" "netid-$version/netid" || fail_now "cannot take netid out of $tarball"
    mv "$work/netid-$version/netid" "$work/$arch.netid"
    for suite in $(releases static-tests); do
        try "$suite" "$arch" && pass "$suite, $(artefact_name deb "$arch"): installs with dpkg -i," \
            "holds the tarball's netid, writes the expected report and purges without a trace"
    done
done
packages_tally
