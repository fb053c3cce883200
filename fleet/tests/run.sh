#!/bin/sh
# make test-fleet (as root): fleet/collect.yml run twice over a fleet of
# namespace hosts (fleet/tests/hosts.sh) with faults planted among them.
# Every report must be what the host's own view gives (tests/expected_report
# inside it), byte for byte; hosts.csv and addresses.csv must say the same;
# each host's home, /tmp and /var/tmp must be left as they were; a failed
# host keeps its earlier report; the second run must give what the first did.
#   fleet/tests/run.sh RELEASE-DIR EXPECTED_REPORT NONETLINK [HOSTS]
# HOSTS (default 40) fault-free hosts, plus the seven planted.
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/dev/lib.sh"
. "$top/fleet/tests/hosts.sh"

[ $# -ge 3 ] || die "usage: fleet/tests/run.sh RELEASE-DIR EXPECTED_REPORT NONETLINK [HOSTS]"
for program in "$2" "$3"; do
    [ -x "$program" ] || die "no $program (make build makes it)"
done
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
release=$(cd "$1" && pwd) expected_report=$(absolute "$2") nonetlink=$(absolute "$3") count=${4:-40}
[ "$(id -u)" -eq 0 ] || die "needs root (network namespaces, a user, sshds)"
sh "$top/dev/ensure-packages" fleet

work=$(fleet_work_folder fleet-test)
trap 'fleet_down' EXIT
trap 'exit 1' INT TERM HUP
fleet_up "$work"
out=$work/out expected=$work/expected
mkdir -p "$out" "$expected" "$work/before"

# The fleet, in inventory order, with what each must end as: a status and
# what its reason must hold.
: > "$work/expectations"
i=0
while [ "$i" -lt "$count" ]; do
    i=$((i + 1))
    name=$(printf 'host-%03d' $i)
    fleet_host "$name" $i
    printf '%s\tok\t\n' "$name" >> "$work/expectations"
done
for kind in noexec nonutf8 nonetlink arch fullhome down; do
    i=$((i + 1))
    fleet_host "$kind" $i "$kind"
done
fleet_absent absent
cat >> "$work/expectations" <<EXPECT
noexec	ok	
nonutf8	ok	
nonetlink	failed	netid: cannot read the network interfaces: Address family not supported by protocol
arch	failed	no netid for the architecture i686
fullhome	failed	No space left on device
down	unreachable	Connection refused
absent	unreachable	Failed to connect to the host via ssh
EXPECT
sshd_hosts=$(awk -F'\t' '$1 != "down" && $1 != "absent" { print $1 }' "$work/expectations")
ok_hosts=$(awk -F'\t' '$2 == "ok" { print $1 }' "$work/expectations")
# shellcheck disable=SC2086 # one word per host
fleet_wait $sshd_hosts
for name in $ok_hosts; do
    fleet_expected "$name" "$expected/$name"
done
for name in $sshd_hosts; do
    fleet_snapshot "$name" > "$work/before/$name"
done
grep -q "$(printf '%%lan-\377 ')" "$expected/nonutf8" ||
    die "the host nonutf8 was not laid out with its interface lan-\\377"

# Earlier reports: a failed host's must stay, an ok host's be replaced.
for name in nonetlink down host-001; do
    mkdir -p "$out/$name"
    echo "an earlier report of $name" > "$out/$name/interfaces.txt"
done
cp -a "$out" "$work/earlier"

# Each failure is said when found, and again after the log at the end,
# where a long output cut in the middle still shows it.
failures=0
fail() {
    log "FAIL: $*"
    echo "FAIL: $*" >> "$work/failures"
    failures=$((failures + 1))
}

# collect RUN RELEASE EXPECTATIONS: the playbook over the fleet, then every
# check of its outputs.
collect() {
    log "run $1: collecting $(wc -l < "$3") hosts"
    status=0
    fleet_ansible ansible-playbook -i "$work/inventory.ini" "$top/fleet/collect.yml" -f 20 \
        -e "netid_release=$2" -e "netid_reports=$out" > "$work/run$1.log" 2>&1 || status=$?
    [ $status -ne 0 ] || fail "run $1: the playbook exited 0 with hosts not collected"
    not_ok=$(awk -F'\t' '$2 != "ok" { printf "%s%s", sep, $1; sep = ", " }' "$3")
    grep -q "not collected: $not_ok (" "$work/run$1.log" ||
        fail "run $1: the playbook did not end naming the hosts not collected ($not_ok): $(tail -n 3 "$work/run$1.log")"
    # shellcheck disable=SC2013 # host names are words
    for name in $(awk -F'\t' '$2 == "ok" { print $1 }' "$3"); do
        cmp "$expected/$name" "$out/$name/interfaces.txt" ||
            fail "run $1: $name's report is not the host's own view"
    done
    leftovers=$(find "$out" -name '*.new')
    [ -z "$leftovers" ] || fail "run $1: left in the reports' folder: $leftovers"
    python3 "$top/fleet/tests/check_tables.py" "$out" "$3" "$expected" > "$work/tables" 2>&1 ||
        fail "run $1: the tables: $(cat "$work/tables")"
    for name in $sshd_hosts; do
        fleet_snapshot "$name" | diff "$work/before/$name" - > "$work/left" ||
            fail "run $1: left on $name: $(cat "$work/left")"
    done
}

# Failed hosts keep the reports they had before the run.
kept() { # RUN FOLDER HOST...
    run=$1 folder=$2
    shift 2
    for name in "$@"; do
        if [ -e "$folder/$name" ]; then
            diff -r "$folder/$name" "$out/$name" > /dev/null ||
                fail "run $run: the earlier report of the failed host $name was not left as it was"
        elif [ -e "$out/$name" ]; then
            fail "run $run: the failed host $name has $(ls "$out/$name")"
        fi
    done
}

collect 1 "$release" "$work/expectations"
kept 1 "$work/earlier" nonetlink arch fullhome down absent
cp -a "$out" "$work/first"
collect 2 "$release" "$work/expectations"
kept 2 "$work/first" nonetlink arch fullhome down absent
# The reports and addresses.csv; hosts.csv's reasons may name Ansible's
# temporary files, and check_tables.py judged each run's.
diff -r -x hosts.csv "$work/first" "$out" > "$work/diff" ||
    fail "the second run's reports differ from the first's: $(cat "$work/diff")"

# A release whose x86_64 tarball is not the one SHA256SUMS lists: nothing
# may reach a host, and every report stays as the second run left it.
mkdir "$work/corrupt"
cp "$release"/netid-*-linux-*.tar.gz "$release/SHA256SUMS" "$work/corrupt/"
printf x >> "$(echo "$work"/corrupt/netid-*-linux-x86_64.tar.gz)"
awk -F'\t' -v OFS='\t' '
    $1 == "arch" || $2 == "unreachable" { print; next }
    { print $1, "failed", "does not match its SHA-256" }' "$work/expectations" > "$work/expectations-corrupt"
cp -a "$out" "$work/second"
collect 3 "$work/corrupt" "$work/expectations-corrupt"
# shellcheck disable=SC2046 # one word per host
kept 3 "$work/second" $(cut -f1 "$work/expectations")

if [ $failures -ne 0 ]; then
    log "the first run's log:"
    cat "$work/run1.log" >&2
    cat "$work/failures" >&2
    die "$failures checks failed"
fi
log "passed: $(wc -l < "$work/expectations") hosts collected twice ($(echo "$ok_hosts" | wc -w) ok, each report the host's own view byte for byte; the planted faults each reported; nothing left on the hosts), then refused a tarball that is not its checksum's"
