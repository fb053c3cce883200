# Sourced by what runs netid on a host of its own, in network and UTS
# namespaces; nothing is sent anywhere. Up to test_host_bridge, a host of
# any shape (the fleet's, tests/tst_namespaces.cpp's); from test_host_up
# on, the one below, that the release artefacts' tests run netid on. The
# report expected there is the system's own view, $expected_report's
# (tests/expected_report), or where that is not built (the autopkgtest)
# the host as laid out.
# shellcheck shell=sh

# wlän0 carries a link-local address, so its scope is a name outside ASCII.
test_host_utf8_name=$(printf 'wl\303\244n0')
# A bridge a line: its name, its addresses as the kernel lists them.
test_host_bridges="br0 192.0.2.1/24 2001:db8::1/64 fe80::1/64
$test_host_utf8_name fe80::2/64"
test_host_name=desk-7
test_host_domain=example.net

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

# test_host_env LOCALE: env(1)'s arguments, without dev/chroot-run's LANG.
# shellcheck disable=SC2034 # for the sourcing scripts
test_host_locales="LC_ALL=C.UTF-8 LC_ALL=C none"
test_host_env() { if [ "$1" = none ]; then echo "-u LANG -u LC_ALL"; else echo "-u LANG $1"; fi; }

# The network namespace NS and its resolver file (from stdin).
test_host_netns() { ip netns add "$1"; mkdir -p "/etc/netns/$1"; }
test_host_resolver() { cat > "/etc/netns/$1/resolv.conf"; }
test_host_remove() { ip netns del "$1" 2>/dev/null || true; rm -rf "/etc/netns/$1"; }

# test_host_enter NS NAME COMMAND...: in NS and a UTS namespace named NAME.
test_host_enter() {
    test_host_enter_ns=$1
    shift
    # shellcheck disable=SC2016 # the inner sh expands them
    ip netns exec "$test_host_enter_ns" unshare --uts --mount sh -euc '
        printf %s "$1" > /proc/sys/kernel/hostname
        shift
        exec "$@"' sh "$@"
}

# ip in test_host_ns when it is set.
test_host_ip() { ip ${test_host_ns:+-n "$test_host_ns"} "$@"; }

# test_host_address LINK ADDRESS/PREFIX...; test_host_bridge NAME up|down
# ADDRESS/PREFIX...: these only (no kernel-made link-local one), at once.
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

# test_host_up NS: the host; test_host_links lays out its links here.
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

# Its addresses, as ip -o addr lists them.
test_host_addresses() {
    printf '127.0.0.1/8\n::1/128\n'
    printf '%s\n' "$test_host_bridges" | cut -d' ' -f2- | tr ' ' '\n'
}

test_host_down() { [ -z "${test_host_ns:-}" ] || test_host_remove "$test_host_ns"; }

# test_host_exec OUT COMMAND...: in the host, the report expected to
# OUT/expected, then COMMAND, its stdout, stderr and status to OUT.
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

# test_host_run ROOT OUT CMD: the same for the sh command line CMD in the
# Debian root ROOT; test_host_chroot ROOT OUT DIR PROGRAM...: for a root
# without a shell, PROGRAM run in its folder DIR, nothing mounted.
# shellcheck disable=SC2154 # top: set by the sourcing script
test_host_run() { test_host_exec "$2" sh "$top/dev/chroot-run" "$1" sh -c "$3"; }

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

# test_host_check OUT REPORT: fails, saying why, unless the run exited 0,
# printed nothing and wrote REPORT as expected, which is the host laid out.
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
