#!/bin/sh
# make bench-fleet (as root): the collection's playbook netid.fleet.collect
# (built and installed from its tarball) against Ansible's own fact
# gathering (ansible all -m setup), on the same fault-free namespace hosts
# (fleet/tests/hosts.sh), 20 forks each, side by side: for each fleet size,
# ROUNDS rounds of one of each, every run on fresh SSH connections. Prints
# each run, then per size the median wall times, the ratio, the time per
# host, and the SSH operations per host of each, counted in one more run
# of each at -vvv (Ansible logs every ssh, sftp and scp it runs). Then the
# same over links with a 50 ms round trip (25 ms each way, vde2's
# wirefilter on each host's link) for the sizes of DELAYED (default 40).
#   fleet/bench.sh RELEASE-DIR [SIZE...]      (default sizes: 40 250)
# BENCH_LOGS=DIR keeps every run's log there.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/dev/lib.sh"
. "$top/fleet/tests/hosts.sh"

[ $# -ge 1 ] || die "usage: fleet/bench.sh RELEASE-DIR [SIZE...]"
release=$(cd "$1" && pwd)
shift
[ $# -gt 0 ] || set -- 40 250
rounds=${ROUNDS:-3}
[ "$(id -u)" -eq 0 ] || die "needs root (network namespaces, a user, sshds)"
sh "$top/dev/ensure-packages" fleet
mkdir -p "$top/build"
trap 'fleet_down' EXIT
trap 'exit 1' INT TERM HUP

# timed LOG COMMAND...: COMMAND's wall time in seconds; its output to LOG.
timed() {
    log_file=$1
    shift
    started=$(date +%s.%N)
    if ! "$@" > "$log_file" 2>&1; then
        [ -z "${BENCH_LOGS:-}" ] || { mkdir -p "$BENCH_LOGS" && cp "$log_file" "$BENCH_LOGS/failed.log"; }
        die "failed: $* (see the end of its log:)
$(grep -e 'UNREACHABLE\|FAILED' "$log_file" | head -n 5)
$(tail -n 5 "$log_file")"
    fi
    echo "$started $(date +%s.%N)" | awk '{ printf "%.2f\n", $2 - $1 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# operations LOG SIZE: the ssh commands a host took, and of them the
# file transfers (sftp, scp), in a -vvv run's LOG.
operations() {
    awk -v size="$2" '/> SSH: EXEC (ssh|sftp|scp) / { all++ } /> SSH: EXEC (sftp|scp) / { moved++ }
        END { printf "%.1f (%.1f transfers)", all / size, moved / size }' "$1"
}

summary=
runs=
for size in "$@"; do
    runs="$runs $size:"
done
for size in ${DELAYED-40}; do
    runs="$runs $size:25"
done
for run in $runs; do
    size=${run%:*} fleet_delay=${run#*:}
    fleet_up "$(fleet_work_folder fleet-bench)"
    fleet_collection
    i=0
    while [ "$i" -lt "$size" ]; do
        i=$((i + 1))
        fleet_host "$(printf 'host-%03d' $i)" $i
    done
    # shellcheck disable=SC2046 # one word per host
    fleet_wait $(awk '/ ansible_host=/ { print $1 }' "$fleet_work/inventory.ini")
    : > "$fleet_work/setup.times"
    : > "$fleet_work/collect.times"
    round=0
    while [ $round -lt "$rounds" ]; do
        round=$((round + 1))
        # Pipelining for both: the collection's own transport.
        fleet_control_dir=$fleet_work/cp-setup-$round
        setup=$(timed "$fleet_work/setup-$round.log" fleet_ansible env ANSIBLE_PIPELINING=True \
            ansible all -i "$fleet_work/inventory.ini" -m setup -f 20)
        fleet_control_dir=$fleet_work/cp-collect-$round
        collect=$(timed "$fleet_work/collect-$round.log" fleet_ansible ansible-playbook \
            -i "$fleet_work/inventory.ini" netid.fleet.collect -f 20 \
            -e "netid_release=$release" -e "netid_reports=$fleet_work/out")
        [ "$(find "$fleet_work/out" -name interfaces.txt | wc -l)" -eq "$size" ] ||
            die "the collection did not fetch $size reports"
        log "$size hosts${fleet_delay:+ (${fleet_delay} ms each way)}, round $round: fact gathering $setup s, collection $collect s"
        echo "$setup" >> "$fleet_work/setup.times"
        echo "$collect" >> "$fleet_work/collect.times"
    done
    setup=$(median < "$fleet_work/setup.times")
    collect=$(median < "$fleet_work/collect.times")
    fleet_control_dir=$fleet_work/cp-setup-count
    timed "$fleet_work/setup-vvv.log" fleet_ansible env ANSIBLE_PIPELINING=True \
        ansible all -vvv -i "$fleet_work/inventory.ini" -m setup -f 20 > /dev/null
    fleet_control_dir=$fleet_work/cp-collect-count
    timed "$fleet_work/collect-vvv.log" fleet_ansible ansible-playbook -vvv \
        -i "$fleet_work/inventory.ini" netid.fleet.collect -f 20 \
        -e "netid_release=$release" -e "netid_reports=$fleet_work/out" > /dev/null
    ops_setup=$(operations "$fleet_work/setup-vvv.log" "$size")
    ops_collect=$(operations "$fleet_work/collect-vvv.log" "$size")
    summary="$summary$(echo "$size $setup $collect" | awk -v a="$ops_setup" -v b="$ops_collect" \
        -v rtt="$([ -z "$fleet_delay" ] || echo $((2 * fleet_delay)) ms)" '{
        printf "| %d | %s | %.2f s (%.0f ms/host) | %.2f s (%.0f ms/host) | %.2f | %s | %s |\n",
            $1, rtt == "" ? "-" : rtt, $2, 1000 * $2 / $1, $3, 1000 * $3 / $1, $3 / $2, a, b }')
"
    # The runs' logs, kept where BENCH_LOGS says.
    if [ -n "${BENCH_LOGS:-}" ]; then
        mkdir -p "$BENCH_LOGS/$size-${fleet_delay:-0}"
        cp "$fleet_work"/*.log "$BENCH_LOGS/$size-${fleet_delay:-0}/"
    fi
    fleet_down
done
echo "| hosts | round trip | fact gathering (setup) | collection (netid.fleet.collect) | collection / facts | ssh commands a host, setup | ssh commands a host, collection |"
echo "|---|---|---|---|---|---|---|"
printf '%s' "$summary"
echo "(median of $rounds rounds, 20 forks, $(nproc) CPUs)"
