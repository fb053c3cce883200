#!/bin/sh
# Checks the self-contained netid as its users get it: the tarball
# unpacked in a fresh folder of a fresh minimal Debian 11, 12 and 13 root
# (tools/debian-chroot) that has no Qt, and netid started there by
# tools/chroot-run on a host laid out in a network and UTS namespace of its
# own: it must exit 0, print nothing, and write the report that
# EXPECTED_REPORT (tests/expected_report: ip -o addr, the kernel's host
# name and the resolver's file) gives there, byte for byte, which must in
# turn be the report of the addresses and names laid out here.
#   tests/dist/linux-static.sh TARBALL EXPECTED_REPORT      (as root)
set -eu

tarball=$(realpath "$1")
expected_report=$(realpath "$2")
top=$(cd "$(dirname "$0")/../.." && pwd)
suites="bullseye bookworm trixie"
ns=netid-dist-$$
work=$(mktemp -d "${TMPDIR:-/tmp}/netid-dist-test.XXXXXX")
failures=0

cleanup() {
    ip netns del "$ns" 2>/dev/null || true
    rm -rf "/etc/netns/$ns" "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The host: loopback and a bridge with addresses of both families, and the
# names, in namespaces of its own; nothing is sent anywhere.
ip netns add "$ns"
mkdir -p "/etc/netns/$ns"
echo "domain example.net" > "/etc/netns/$ns/resolv.conf"
ip -n "$ns" link set lo up
ip -n "$ns" link add br0 type bridge
# No link-local address of the kernel's own making (its MAC is random).
ip -n "$ns" link set br0 addrgenmode none
ip -n "$ns" link set br0 up
ip -n "$ns" addr add 192.0.2.1/24 dev br0
ip -n "$ns" addr add 2001:db8::1/64 dev br0 nodad
ip -n "$ns" addr add fe80::1/64 dev br0 nodad
laid_out='1. 127.0.0.1 Type: IPv4
2. ::1 Type: IPv6
3. 192.0.2.1 Type: IPv4
4. 2001:db8::1 Type: IPv6
5. fe80::1%br0 Type: IPv6
Host name: desk-7
Domain name: example.net'

# In the host's namespaces: the expected report, then netid in ROOT's
# folder DIR (a path inside ROOT), its output and status in OUT.
run_on_host() {
    ip netns exec "$ns" unshare --uts sh -euc '
        printf desk-7 > /proc/sys/kernel/hostname
        "$1" > "$4/expected"
        status=0
        sh "$2/tools/chroot-run" "$3" sh -c "cd \"\$1\" && exec ./netid" sh "$5" \
            > "$4/stdout" 2> "$4/stderr" || status=$?
        echo $status > "$4/status"' \
        sh "$expected_report" "$top" "$1" "$3" "$2"
}

for suite in $suites; do
    root=$work/$suite
    out=$work/$suite.out
    mkdir -p "$out"
    sh "$top/tools/debian-chroot" "$suite" "$root"
    qt=$(find "$root" -name 'libQt5Core*' -o -name 'libQt6Core*' | head -n 1)
    [ -z "$qt" ] || { fail "$suite: the root is to have no Qt, but has $qt"; continue; }
    folder=$(mktemp -d "$root/root/unpacked.XXXXXX")
    tar -C "$folder" -xzf "$tarball"
    dir=/root/$(basename "$folder")/$(tar -tzf "$tarball" | head -n 1 | cut -d/ -f1)
    run_on_host "$root" "$dir" "$out"

    if [ "$(cat "$out/expected")" != "$laid_out" ]; then
        fail "$suite: the system's own view is not the host laid out:"
        cat "$out/expected" >&2
    elif [ "$(cat "$out/status")" != 0 ]; then
        fail "$suite: netid exited with status $(cat "$out/status"): $(cat "$out/stderr")"
    elif [ -s "$out/stdout" ] || [ -s "$out/stderr" ]; then
        fail "$suite: netid printed something:"
        cat "$out/stdout" "$out/stderr" >&2
    elif ! cmp -s "$out/expected" "$root$dir/interfaces.txt"; then
        fail "$suite: interfaces.txt is not the report the system's own view gives:"
        diff "$out/expected" "$root$dir/interfaces.txt" >&2 || true
    else
        echo "PASS: $suite: netid wrote the expected report, printed nothing and exited 0"
    fi
    rm -rf "$root"
done

count=$(echo $suites | wc -w)
echo "$((count - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
