# Sourced by the release artefacts' tests: a small host laid out in network
# and UTS namespaces of its own, to run a release's netid on and judge its
# report by tests/expected_report (the system's own view: ip -o addr, the
# kernel's host name, the resolver's file). Nothing is sent anywhere.
# shellcheck shell=sh
#
#   test_host_up NAME              makes the host (as root)
#   test_host_run ROOT OUT COMMAND in the host: EXPECTED_REPORT's report to
#                                  OUT/expected, then COMMAND (a sh command
#                                  line) in the Debian root ROOT through
#                                  dev/chroot-run, its output and status to
#                                  OUT/stdout, OUT/stderr, OUT/status
#   test_host_exec ROOT OUT DIR PROGRAM [ARG...]
#                                  as test_host_run, for a root that has no
#                                  shell (an RPM root): PROGRAM runs chrooted
#                                  into ROOT (unshare --root), without one,
#                                  in its folder DIR, with the host's
#                                  resolver file as ROOT/etc/resolv.conf
#                                  and nothing mounted
#   test_host_check OUT REPORT     fails (returns 1, saying why) unless the
#                                  run exited 0, printed nothing, and wrote
#                                  REPORT as expected, which must be the
#                                  host as laid out
#   test_host_down                 removes the host
# Needs top (the source tree) and expected_report (its path) set.

test_host_laid_out='1. 127.0.0.1 Type: IPv4
2. ::1 Type: IPv6
3. 192.0.2.1 Type: IPv4
4. 2001:db8::1 Type: IPv6
5. fe80::1%br0 Type: IPv6
Host name: desk-7
Domain name: example.net'

test_host_up() {
    test_host_ns=$1
    ip netns add "$test_host_ns"
    mkdir -p "/etc/netns/$test_host_ns"
    echo "domain example.net" > "/etc/netns/$test_host_ns/resolv.conf"
    ip -n "$test_host_ns" link set lo up
    ip -n "$test_host_ns" link add br0 type bridge
    # No link-local address of the kernel's own making (its MAC is random).
    ip -n "$test_host_ns" link set br0 addrgenmode none
    ip -n "$test_host_ns" link set br0 up
    ip -n "$test_host_ns" addr add 192.0.2.1/24 dev br0
    ip -n "$test_host_ns" addr add 2001:db8::1/64 dev br0 nodad
    ip -n "$test_host_ns" addr add fe80::1/64 dev br0 nodad
}

test_host_down() {
    [ -n "${test_host_ns:-}" ] || return 0
    ip netns del "$test_host_ns" 2>/dev/null || true
    rm -rf "/etc/netns/$test_host_ns"
}

# shellcheck disable=SC2154 # top and expected_report: set by the sourcing script
test_host_run() {
    mkdir -p "$2"
    # shellcheck disable=SC2016 # the inner sh expands them
    ip netns exec "$test_host_ns" unshare --uts sh -euc '
        printf desk-7 > /proc/sys/kernel/hostname
        "$1" > "$4/expected"
        status=0
        sh "$2/dev/chroot-run" "$3" sh -c "$5" > "$4/stdout" 2> "$4/stderr" || status=$?
        echo $status > "$4/status"' \
        sh "$expected_report" "$top" "$1" "$2" "$3"
}

test_host_exec() {
    mkdir -p "$2" "$1/etc"
    # shellcheck disable=SC2016 # the inner sh expands them
    ip netns exec "$test_host_ns" unshare --uts sh -euc '
        printf desk-7 > /proc/sys/kernel/hostname
        "$1" > "$3/expected"
        cp /etc/resolv.conf "$2/etc/resolv.conf"
        status=0
        root=$2 out=$3 dir=$4
        shift 4
        env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
            unshare --root="$root" --wd="$dir" -- "$@" > "$out/stdout" 2> "$out/stderr" || status=$?
        echo $status > "$out/status"' \
        sh "$expected_report" "$@"
}

test_host_check() {
    if [ "$(cat "$1/expected")" != "$test_host_laid_out" ]; then
        echo "the system's own view is not the host laid out:" >&2
        cat "$1/expected" >&2
    elif [ "$(cat "$1/status")" != 0 ]; then
        echo "netid exited with status $(cat "$1/status"): $(cat "$1/stderr")" >&2
    elif [ -s "$1/stdout" ] || [ -s "$1/stderr" ]; then
        echo "netid printed something:" >&2
        cat "$1/stdout" "$1/stderr" >&2
    elif ! cmp -s "$1/expected" "$2"; then
        echo "interfaces.txt is not the report the system's own view gives:" >&2
        diff "$1/expected" "$2" >&2 || true
    else
        return 0
    fi
    return 1
}
