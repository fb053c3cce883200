# Sourced by whatever runs netid on a host of its own: a small host laid
# out in network and UTS namespaces of its own, to run netid on and judge
# its report by the system's own view (ip -o addr, the kernel's host name,
# the resolver's file). Nothing is sent anywhere. The first functions lay
# out a host of any shape (the fleet's, tests/tst_namespaces.cpp's); the
# others, one host described below that the release artefacts' tests run
# a release's netid on and judge by tests/expected_report.
# shellcheck shell=sh
#
#   test_host_netns NS             makes the network namespace NS (as root),
#                                  with a folder for its resolver file
#   test_host_resolver NS          NS's resolver file, from stdin: what
#                                  ip netns exec shows as /etc/resolv.conf
#   test_host_remove NS            removes NS and its resolver file
#   test_host_enter NS NAME COMMAND [ARG...]
#                                  COMMAND in NS, in UTS and mount
#                                  namespaces of its own, its host name NAME
#   test_host_bridge NAME STATE [ADDRESS...]
#                                  a bridge NAME, up or down (STATE), with
#                                  no link-local address of the kernel's
#                                  own making (its MAC is random), and
#                                  ADDRESS... (test_host_address)
#   test_host_address LINK ADDRESS...
#                                  adds each ADDRESS/PREFIX to LINK, an
#                                  IPv6 one without duplicate address
#                                  detection, so it is there at once
#   test_host_ip ARG...            ip ARG... on the host being laid out:
#                                  in test_host_ns (ip -n) when that is
#                                  set, else in the namespace one is in;
#                                  test_host_bridge and test_host_address
#                                  lay out with it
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
#   test_host_links                the host's links and addresses, laid
#                                  out with test_host_ip (in a namespace
#                                  of one's own, without test_host_ns)
#   test_host_addresses            those addresses as ip -o addr lists them
#   test_host_locales              the locale settings a release is tried
#                                  under: LC_ALL=C.UTF-8, LC_ALL=C, and none
#                                  (no LANG, LC_ALL or LC_* at all)
#   test_host_env LOCALE           that setting as env(1) arguments that
#                                  also drop the LANG dev/chroot-run sets
# test_host_run needs top (the source tree) set. The report expected is what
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
# made from the same lines (test_host_report), behind the loopback's.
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

# shellcheck disable=SC2034 # for the sourcing scripts
test_host_locales="LC_ALL=C.UTF-8 LC_ALL=C none"
test_host_env() {
    case $1 in
    none) echo "-u LANG -u LC_ALL" ;;
    *) echo "-u LANG $1" ;;
    esac
}

test_host_netns() {
    ip netns add "$1"
    mkdir -p "/etc/netns/$1"
}

test_host_resolver() {
    cat > "/etc/netns/$1/resolv.conf"
}

test_host_remove() {
    ip netns del "$1" 2>/dev/null || true
    rm -rf "/etc/netns/$1"
}

test_host_enter() {
    test_host_enter_ns=$1
    shift
    # shellcheck disable=SC2016 # the inner sh expands them
    ip netns exec "$test_host_enter_ns" unshare --uts --mount sh -euc '
        printf %s "$1" > /proc/sys/kernel/hostname
        shift
        exec "$@"' sh "$@"
}

test_host_ip() {
    if [ -n "${test_host_ns:-}" ]; then
        ip -n "$test_host_ns" "$@"
    else
        ip "$@"
    fi
}

test_host_address() {
    test_host_link=$1
    shift
    for test_host_each in "$@"; do
        case $test_host_each in
        *:*) test_host_ip addr add "$test_host_each" dev "$test_host_link" nodad ;;
        *) test_host_ip addr add "$test_host_each" dev "$test_host_link" ;;
        esac
    done
}

test_host_bridge() {
    test_host_ip link add name "$1" type bridge
    test_host_ip link set "$1" addrgenmode none
    test_host_ip link set "$1" "$2"
    test_host_bridge_name=$1
    shift 2
    test_host_address "$test_host_bridge_name" "$@"
}

test_host_up() {
    test_host_ns=$1
    test_host_netns "$test_host_ns"
    echo "domain $test_host_domain" | test_host_resolver "$test_host_ns"
    test_host_links
}

test_host_links() {
    test_host_ip link set lo up
    printf '%s\n' "$test_host_bridges" | while read -r bridge addresses; do
        # shellcheck disable=SC2086 # one word per address
        test_host_bridge "$bridge" up $addresses
    done
}

# test_host_addresses: the addresses laid out, one ADDRESS/PREFIX a line,
# in the order ip -o addr lists them (the loopback's first).
test_host_addresses() {
    printf '127.0.0.1/8\n::1/128\n'
    printf '%s\n' "$test_host_bridges" | cut -d' ' -f2- | tr ' ' '\n'
}

test_host_down() {
    [ -z "${test_host_ns:-}" ] || test_host_remove "$test_host_ns"
}

test_host_exec() {
    test_host_out=$1
    shift
    mkdir -p "$test_host_out"
    # shellcheck disable=SC2016 # the inner sh expands them
    test_host_enter "$test_host_ns" "$test_host_name" sh -euc '
        out=$1 expected_report=$2 laid_out=$3
        shift 3
        if [ -n "$expected_report" ]; then
            "$expected_report" > "$out/expected"
        else
            printf "%s\n" "$laid_out" > "$out/expected"
        fi
        status=0
        "$@" > "$out/stdout" 2> "$out/stderr" || status=$?
        echo $status > "$out/status"' \
        sh "$test_host_out" "${expected_report:-}" "$(test_host_report)" "$@"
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
    if [ "$(cat "$1/expected")" != "$(test_host_report)" ]; then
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
