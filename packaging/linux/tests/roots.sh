#!/bin/sh
# Checks a self-contained netid as its users get it: the tarball unpacked
# in a fresh folder of a fresh minimal root (dev/root-tarball) of each
# Debian release dev/manifest gives the role static-tests, that has no Qt, and netid started there on the host
# dev/test-host.sh lays out, under each of its locale settings
# (LC_ALL=C.UTF-8, LC_ALL=C, none): it must exit 0, print nothing, and
# write the report that EXPECTED_REPORT (tests/expected_report) gives
# there, byte for byte, which must in turn be the report of the host as
# laid out. An arm64 netid runs under qemu-aarch64-static (a static
# program itself), copied into the root and started on the binary
# directly, so the host's binfmt_misc is left alone; the roots are amd64
# ones, whose C library neither program uses.
#   packaging/linux/tests/roots.sh TARBALL EXPECTED_REPORT      (as root)
set -eu
log_name=linux-roots
# shellcheck source=packaging/linux/tests/on-host.sh
. "$(dirname "$0")/on-host.sh"
suites=$(releases static-tests)
take_netid "$work/netid"

for suite in $suites; do
    root=$work/$suite
    unpack_root "$root" "$suite"
    qt=$(find "$root" -name 'libQt5Core*' -o -name 'libQt6Core*' | head -n 1)
    [ -z "$qt" ] || { fail "$suite: the root is to have no Qt, but has $qt"; continue; }
    unpacked=$(mktemp -d "$root/root/unpacked.XXXXXX")
    tar -C "$unpacked" -xzf "$given"
    dir=/root/$(basename "$unpacked")/$folder
    start=./netid
    if [ -n "$runner" ]; then
        cp "$runner" "$root/$(basename "$runner")"
        start="/$(basename "$runner") ./netid"
    fi
    for locale in $test_host_locales; do
        out=$work/$suite-$locale.out
        rm -f "$root$dir/interfaces.txt"
        test_host_run "$root" "$out" "cd $dir && exec env $(test_host_env "$locale") $start"
        if test_host_check "$out" "$root$dir/interfaces.txt"; then
            pass "$suite, $locale: $start wrote the expected report, printed nothing and exited 0"
        else
            fail "$suite, $locale: see above"
        fi
    done
    rm -rf "$root"
done

tally
