# Sourced by the release artefacts' tests: a small host laid out in network
# and UTS namespaces of its own, to run a release's netid on and judge its
# report by tests/expected_report (the system's own view: ip -o addr, the
# kernel's host name, the resolver's file). Nothing is sent anywhere.
# shellcheck shell=sh
#
#   test_host_up NAME              makes the host (as root)
#   test_host_exec OUT COMMAND [ARG...]
#                                  in the host: the report expected to
#                                  OUT/expected, then COMMAND, its output
#                                  and status to OUT/stdout, OUT/stderr,
#                                  OUT/status
#   test_host_run ROOT OUT COMMAND test_host_exec with COMMAND (a sh command
#                                  line) run in the Debian root ROOT through
#                                  dev/chroot-run
#   test_host_chroot ROOT OUT DIR PROGRAM [ARG...]
#                                  test_host_exec for a root that has no
#                                  shell (an RPM root): PROGRAM runs chrooted
#                                  into ROOT (unshare --root) in its folder
#                                  DIR, with the host's resolver file as
#                                  ROOT/etc/resolv.conf and nothing mounted
#   test_host_check OUT REPORT     fails (returns 1, saying why) unless the
#                                  run exited 0, printed nothing, and wrote
#                                  REPORT as expected, which must be the
#                                  host as laid out
#   test_host_down                 removes the host
#   test_host_links IP...          the host's links and addresses, laid
#                                  out by IP... (ip -n NS, or plain ip in
#                                  a namespace of one's own)
#   test_host_addresses            those addresses as ip -o addr lists them
#   test_host_locales              the locale settings a release is tried
#                                  under: LC_ALL=C.UTF-8, LC_ALL=C, and none
#                                  (no LANG, LC_ALL or LC_* at all)
#   test_host_env LOCALE           that setting as env(1) arguments that
#                                  also drop the LANG dev/chroot-run sets
# Needs top (the source tree) set. The report expected is what
# expected_report (the path of tests/expected_report, when set) prints
# there, the system's own view; without it (where that program is not
# built, as in the package's autopkgtest), the report of the host as the
# functions above lay it out.

# The interface wlän0, its name in UTF-8 bytes, carries a link-local
# address, so its scope is a name outside ASCII.
test_host_utf8_name=$(printf 'wl\303\244n0')
# The host, described once: a bridge a line, its name, then its addresses
# with their prefix lengths, each family's in the order the kernel lists
# them (IPv4 first). test_host_up lays it out; the report it must give is
# made from the same lines (test_host_laid_out), behind the loopback's.
test_host_bridges="br0 192.0.2.1/24 2001:db8::1/64 fe80::1/64
$test_host_utf8_name fe80::2/64"
test_host_name=desk-7
test_host_domain=example.net

# The report of the host as laid out: the loopback's two addresses, then
# each bridge's, a link-local one scoped by its bridge's name.
test_host_report() {
    printf '%s\n' "$test_host_bridges" | {
        number=2
        printf '1. 127.0.0.1 Type: IPv4\n2. ::1 Type: IPv6\n'
        while read -r bridge addresses; do
            for address in $addresses; do
                number=$((number + 1))
                address=${address%/*}
                case $address in
                fe80:*) printf '%s. %s%%%s Type: IPv6\n' "$number" "$address" "$bridge" ;;
                *:*) printf '%s. %s Type: IPv6\n' "$number" "$address" ;;
                *) printf '%s. %s Type: IPv4\n' "$number" "$address" ;;
                esac
            done
        done
        printf 'Host name: %s\nDomain name: %s\n' "$test_host_name" "$test_host_domain"
    }
}
test_host_laid_out=$(test_host_report)

# shellcheck disable=SC2034 # for the sourcing scripts
test_host_locales="LC_ALL=C.UTF-8 LC_ALL=C none"
test_host_env() {
    case $1 in
    none) echo "-u LANG -u LC_ALL" ;;
    *) echo "-u LANG $1" ;;
    esac
}

test_host_up() {
    test_host_ns=$1
    ip netns add "$test_host_ns"
    mkdir -p "/etc/netns/$test_host_ns"
    echo "domain $test_host_domain" > "/etc/netns/$test_host_ns/resolv.conf"
    test_host_links ip -n "$test_host_ns"
}

# test_host_links IP...: the host's links and addresses laid out by the
# command IP... (ip -n NAMESPACE, or ip inside the namespace).
test_host_links() {
    "$@" link set lo up
    printf '%s\n' "$test_host_bridges" | while read -r bridge addresses; do
        "$@" link add "$bridge" type bridge
        # No link-local address of the kernel's own making (its MAC is random).
        "$@" link set "$bridge" addrgenmode none
        "$@" link set "$bridge" up
        for address in $addresses; do
            case $address in
            *:*) "$@" addr add "$address" dev "$bridge" nodad ;;
            *) "$@" addr add "$address" dev "$bridge" ;;
            esac
        done
    done
}

# test_host_addresses: the addresses laid out, one ADDRESS/PREFIX a line,
# in the order ip -o addr lists them (the loopback's first).
test_host_addresses() {
    printf '127.0.0.1/8\n::1/128\n'
    printf '%s\n' "$test_host_bridges" | cut -d' ' -f2- | tr ' ' '\n'
}

test_host_down() {
    [ -n "${test_host_ns:-}" ] || return 0
    ip netns del "$test_host_ns" 2>/dev/null || true
    rm -rf "/etc/netns/$test_host_ns"
}

test_host_exec() {
    test_host_out=$1
    shift
    mkdir -p "$test_host_out"
    # shellcheck disable=SC2016 # the inner sh expands them
    ip netns exec "$test_host_ns" unshare --uts sh -euc '
        out=$1 expected_report=$2 laid_out=$3 host_name=$4
        shift 4
        printf %s "$host_name" > /proc/sys/kernel/hostname
        if [ -n "$expected_report" ]; then
            "$expected_report" > "$out/expected"
        else
            printf "%s\n" "$laid_out" > "$out/expected"
        fi
        status=0
        "$@" > "$out/stdout" 2> "$out/stderr" || status=$?
        echo $status > "$out/status"' \
        sh "$test_host_out" "${expected_report:-}" "$test_host_laid_out" "$test_host_name" "$@"
}

# shellcheck disable=SC2154 # top: set by the sourcing script
test_host_run() {
    test_host_exec "$2" sh "$top/dev/chroot-run" "$1" sh -c "$3"
}

test_host_chroot() {
    test_host_root=$1 test_host_out=$2 test_host_dir=$3
    shift 3
    mkdir -p "$test_host_root/etc"
    # shellcheck disable=SC2016 # the inner sh expands them
    test_host_exec "$test_host_out" sh -euc '
        root=$1 dir=$2
        shift 2
        cp /etc/resolv.conf "$root/etc/resolv.conf"
        exec env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
            unshare --root="$root" --wd="$dir" -- "$@"' \
        sh "$test_host_root" "$test_host_dir" "$@"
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
        echo "interfaces.txt is not the report expected there:" >&2
        diff "$1/expected" "$2" >&2 || true
    else
        return 0
    fi
    return 1
}
