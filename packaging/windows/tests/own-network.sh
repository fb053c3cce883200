#!/bin/sh
# Runs COMMAND (the Windows tests under Wine) on a host of its own: in new
# network, UTS and mount namespaces holding the host dev/test-host.sh lays
# out, with its host name and, bound over /etc/resolv.conf, its domain.
# What Wine shows the tests, and so both netid.exe's report and the view
# reportcheck judges it by, is that namespace's, checked first against
# its ip -o addr: an interface that comes or goes on this machine
# meanwhile changes nothing there. Wine answers an interface query in its
# own service process (nsiproxy in winedevice.exe), started by the
# prefix's wineserver, so the wineserver must start in the namespace too,
# and no client inside may find one running outside for the same prefix
# (WINEPREFIX): inside, the prefix is an overlay of its own (the
# wineserver's socket is named by the prefix folder's device and inode),
# whose writes go to a scratch folder removed afterwards. The wineserver
# started inside is stopped before the namespace goes.
#   packaging/windows/tests/own-network.sh COMMAND [ARG...]      (as root)
set -eu
top=$(cd "$(dirname "$0")/../../.." && pwd)
log_name=own-network
. "$top/dev/lib.sh"
[ $# -ge 1 ] || die "usage: packaging/windows/tests/own-network.sh COMMAND [ARG...]"
[ "$(id -u)" -eq 0 ] || die "needs root, for the network namespace the Windows tests run in"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
# shellcheck disable=SC2016 # the inner sh expands them
unshare --net --uts --mount --propagation private -- sh -euc '
    top=$1 scratch=$2
    shift 2
    log_name=own-network
    . "$top/dev/lib.sh"
    . "$top/dev/test-host.sh"
    test_host_links
    hostname "$test_host_name"
    resolver=$(mktemp)
    echo "domain $test_host_domain" > "$resolver"
    mount --bind "$resolver" /etc/resolv.conf
    rm "$resolver"
    if [ -n "${WINEPREFIX:-}" ]; then
        mkdir "$scratch/upper" "$scratch/work"
        mount -t overlay overlay -o "lowerdir=$WINEPREFIX,upperdir=$scratch/upper,workdir=$scratch/work" "$WINEPREFIX"
    fi
    seen=$(ip -o addr | awk "{ print \$4 }")
    [ "$seen" = "$(test_host_addresses)" ] || die "the namespace holds other addresses than those laid out: $seen"
    status=0
    "$@" || status=$?
    if [ -n "${WINEPREFIX:-}" ]; then
        wineserver -k 2> /dev/null || true
        wineserver -w
    fi
    exit "$status"' sh "$top" "$scratch" "$@" || status=$?
exit "$status"
