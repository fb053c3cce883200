#!/bin/sh
# Checks that a self-contained netid needs nothing of the system it runs
# on: the tarball's netid alone in an otherwise empty root (no C library,
# no loader, no shell), with only /proc and /etc/resolv.conf beside it (and
# for arm64 qemu-aarch64-static, a static program, started on netid
# directly), run there with chroot on the host dev/test-host.sh lays out,
# under each of its locale settings with nothing else in the environment.
# It must exit 0, print nothing, and write the report EXPECTED_REPORT
# (tests/expected_report) gives there, byte for byte.
#   packaging/linux/tests/empty-root.sh TARBALL EXPECTED_REPORT      (as root)
set -eu
log_name=linux-empty-root
# shellcheck source=packaging/linux/tests/on-host.sh
. "$(dirname "$0")/on-host.sh"

root=$work/root
mkdir -p "$root/proc" "$root/etc"
take_netid "$root/netid"
start=/netid
if [ -n "$runner" ]; then
    cp "$runner" "$root/$(basename "$runner")"
    start="/$(basename "$runner") /netid"
fi
: > "$root/etc/resolv.conf"
contents=$(cd "$root" && find . | sort | xargs)
echo "empty-root: the root holds $contents"

for locale in $test_host_locales; do
    out=$work/$locale.out
    rm -f "$root/interfaces.txt"
    case $locale in none) setting= ;; *) setting=$locale ;; esac
    # In a mount namespace of its own: /proc and the host's resolver file
    # into the root, then chroot (which starts in /) with an empty
    # environment but the locale setting.
    # shellcheck disable=SC2016,SC2086 # the inner sh expands them; setting: one word or none
    test_host_exec "$out" unshare --mount --propagation private sh -euc '
        root=$1
        shift
        mount -t proc proc "$root/proc"
        cat /etc/resolv.conf > "$root/etc/resolv.conf"
        exec env -i "$@"' sh "$root" $setting "$(command -v chroot)" "$root" $start
    if test_host_check "$out" "$root/interfaces.txt"; then
        pass "empty root, $locale: $start wrote the expected report, printed nothing and exited 0"
    else
        fail "empty root, $locale: see above"
    fi
done

tally
