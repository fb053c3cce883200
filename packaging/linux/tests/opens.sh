#!/bin/sh
# Checks that a self-contained netid loads nothing at run time: on the
# host dev/test-host.sh lays out, in a scratch folder of this machine
# (whose own libraries, NSS configuration and gconv modules are there to
# be found), under each of its locale settings, it is run under strace
# (an x86_64 netid: strace -f, tracing the opens, execve and the renames)
# or qemu's own syscall log (an arm64 netid: qemu-aarch64-static -strace).
# It must write the expected report (EXPECTED_REPORT, as for the other
# tests) and the trace must show it renaming its new report over
# interfaces.txt and opening the resolver's file (so the trace sees its
# calls), and never a shared object (.so: a library, or a gconv module),
# the loader's cache, NSS (nsswitch.conf, /etc/passwd, /etc/group), or
# another program. glibc's setlocale may read the gconv index
# (gconv-modules.cache, or the gconv-modules list) to compare
# character-set names: data, not code, so it is allowed and named in the
# result.
#   packaging/linux/tests/opens.sh TARBALL|BINARY EXPECTED_REPORT      (as root)
set -eu
log_name=linux-opens
# shellcheck source=packaging/linux/tests/on-host.sh
. "$(dirname "$0")/on-host.sh"

mkdir "$work/run"
take_netid "$work/run/netid"

for locale in $test_host_locales; do
    out=$work/$locale.out
    trace=$work/$locale.trace
    rm -f "$work/run/interfaces.txt"
    case $locale in none) setting= ;; *) setting=$locale ;; esac
    # shellcheck disable=SC2086 # setting: one word or none
    if [ -z "$runner" ]; then
        (cd "$work/run" && test_host_exec "$out" env -i $setting "$(command -v strace)" -f -qq \
            -e trace=open,openat,openat2,execve,rename,renameat,renameat2 -o "$trace" ./netid)
    else
        (cd "$work/run" && test_host_exec "$out" env -i $setting "$runner" -strace -D "$trace" ./netid)
    fi
    problem=
    test_host_check "$out" "$work/run/interfaces.txt" || problem="the run, see above"
    for wanted in '"interfaces.txt"' '"/etc/resolv.conf"'; do
        grep -qF "$wanted" "$trace" || problem="${problem:+$problem; }the trace shows no call on $wanted"
    done
    grep -E '\.so(\.[0-9]+)*"|ld\.so\.cache|nsswitch\.conf|/etc/passwd|/etc/group|/gconv/' "$trace" |
        grep -vE '/gconv/gconv-modules(\.cache)?"' > "$trace.forbidden" || true
    [ ! -s "$trace.forbidden" ] || problem="${problem:+$problem; }it tried to open $(wc -l < "$trace.forbidden") files a static netid must not, first:
$(head -n 8 "$trace.forbidden")"
    execs=$(grep -c 'execve(' "$trace" || true)
    [ -z "$runner" ] && execs=$((execs - 1)) # strace's own start of ./netid
    [ "$execs" -eq 0 ] || problem="${problem:+$problem; }it started another program: $(grep 'execve(' "$trace")"
    index=$(grep -oE '"[^"]*/gconv/gconv-modules(\.cache)?"' "$trace" | sort -u | xargs)
    if [ -z "$problem" ]; then
        pass "opens, $locale: $(grep -cE 'open(at2?)?\(' "$trace") opens, none of a library," \
            "gconv module or NSS${index:+ (the gconv index $index read)}; the expected report"
    else
        fail "opens, $locale: $problem"
    fi
done

tally
