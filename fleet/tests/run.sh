#!/bin/sh
# make test-fleet (as root): the collection netid.fleet, built and
# installed from its tarball, over a fleet of namespace hosts
# (fleet/tests/hosts.sh) with faults planted among them, run after run:
#   0  killed mid-way (a host's shell killed while netid is on it, then
#      ansible-playbook), leaving a run folder on the host and in OUT;
#   1  every host: each report the host's own view (tests/expected_report
#      inside it) byte for byte, the tables and the page (in Chromium)
#      saying the same, each fault
#      named, nothing left on any host (the killed run's folders removed)
#      and the user's files as they were, nothing written outside OUT;
#   2  after two hosts changed (an address added and one removed, a host
#      name): changes.csv says just that;
#   3  --limit one host, without localhost: the tables still OUT's whole;
#   4  a release whose tarball is not its checksum's: no host run, every
#      report kept;
#   5  a read-only OUT: the run fails saying so, and writes nothing;
#   6  OUT on a full disk: the run fails saying so, and leaves nothing half
#      written.
#   fleet/tests/run.sh RELEASE-DIR EXPECTED_REPORT NONETLINK [HOSTS]
# HOSTS (default 40, at least 6) fault-free hosts, plus the planted ones.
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
[ "$count" -ge 6 ] || die "at least 6 hosts: the odd inventory names are other names of the first six"
[ "$(id -u)" -eq 0 ] || die "needs root (network namespaces, a user, sshds)"
sh "$top/dev/ensure-packages" fleet fleet-page

work=$(fleet_work_folder fleet-test)
mounted=
# shellcheck disable=SC2086 # one word per mount point
trap '[ -z "$mounted" ] || umount $mounted; fleet_down' EXIT
trap 'exit 1' INT TERM HUP
fleet_up "$work"
fleet_collection
# ansible-lint on the collection as installed, where it finds its actions;
# then ansible-test's sanity tests that run offline (the others install
# their tools with pip first). Each with a fresh home, as on a new machine:
# nothing cached from an earlier run.
installed=$work/collections/ansible_collections/netid/fleet
mkdir "$work/lint-home"
(cd "$installed" && HOME=$work/lint-home ANSIBLE_COLLECTIONS_PATH=$work/collections ansible-lint --nocolor -q) \
    > "$work/lint.log" 2>&1 || die "ansible-lint: $(cat "$work/lint.log")"
sanity=
for test in action-plugin-docs compile empty-init future-import-boilerplate line-endings metaclass-boilerplate \
    no-assert no-basestring no-dict-iteritems no-dict-iterkeys no-dict-itervalues no-get-exception \
    no-illegal-filenames no-main-display no-smart-quotes no-unicode-literals replace-urlopen shebang \
    shellcheck symlinks use-argspec-type-path use-compat-six; do
    sanity="$sanity --test $test"
done
# shellcheck disable=SC2086 # one word per option
(cd "$installed" && HOME=$work/lint-home ansible-test sanity --python-interpreter /usr/bin/python3 \
    --python "$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')" $sanity) > "$work/lint.log" 2>&1 ||
    die "ansible-test sanity: $(cat "$work/lint.log")"
rm -rf "$installed/tests" "$work/lint-home"
out=$work/out expected=$work/expected
mkdir -p "$out" "$expected" "$work/before"
limit=1048576

# The fleet: INVENTORY-NAME TAB KEY TAB STATUS TAB what the reason holds,
# KEY naming the host's files here (EXPECTED/KEY: the report OUT must keep).
: > "$work/expectations"
i=0
while [ "$i" -lt "$count" ]; do
    i=$((i + 1))
    name=$(printf 'host-%03d' $i)
    fleet_host "$name" $i
    printf '%s\t%s\tok\t\n' "$name" "$name" >> "$work/expectations"
done
kinds="noexec nonutf8 nonetlink arch fullhome nowhere greeting tcsh python huge slow down"
for kind in $kinds; do
    i=$((i + 1))
    fleet_host "$kind" $i "$kind"
done
fleet_absent absent
while read -r name status reason; do
    printf '%s\t%s\t%s\t%s\n' "$name" "$name" "$status" "$reason" >> "$work/expectations"
done <<EXPECT
noexec ok
nonutf8 ok
nonetlink failed netid: cannot read the network interfaces: Address family not supported by protocol
arch failed no netid for the architecture i686
fullhome ok
nowhere failed no folder of the user's own where a program may run
greeting ok
tcsh ok
python failed the login shell did not run /bin/sh -c
huge failed the host handed back more than a report of $limit bytes
slow ok
down unreachable Connection refused
absent unreachable Failed to connect to the host via ssh
EXPECT
# Inventory names that would climb out of OUT or nest in it, each another
# name of one of the first hosts (YAML, which takes any name).
evil=/tmp/netid-evil-$$ absolute_name=/run/netid-absolute-$$/x
{
    echo "all:"
    echo "  hosts:"
    k=0
    for odd in "../../../../../../../..$evil" "$absolute_name" ".hidden" ".." "a/b" "name, with spaces"; do
        k=$((k + 1))
        printf '    "%s": {ansible_host: %s}\n' "$odd" "$(fleet_address $k)"
        printf '%s\todd-%s\tok\t\n' "$odd" "$(printf 'host-%03d' $k)" >> "$work/expectations"
    done
} > "$work/odd.yml"
sshd_hosts=$(awk -F'\t' '$2 !~ /^odd-/ && $1 != "down" && $1 != "absent" { print $1 }' "$work/expectations")
# shellcheck disable=SC2086 # one word per host
fleet_wait $sshd_hosts
# shellcheck disable=SC2013 # these names are words
for name in $(awk -F'\t' '$3 == "ok" && $2 !~ /^odd-/ { print $1 }' "$work/expectations"); do
    fleet_expected "$name" "$expected/$name"
done
# shellcheck disable=SC2013 # keys are words
for key in $(awk -F'\t' '$2 ~ /^odd-/ { print $2 }' "$work/expectations"); do
    cp "$expected/${key#odd-}" "$expected/$key"
done
for name in $sshd_hosts; do
    fleet_snapshot "$name" > "$work/before/$name"
done
grep -q "$(printf '%%lan-\377 ')" "$expected/nonutf8" ||
    die "the host nonutf8 was not laid out with its interface lan-\\377"
fleet_enter greeting --mount -- test -f "$work/home/to/keep" ||
    die "the host greeting was not laid out with its user's ~/to/keep"

# An earlier report of a host that fails: it must stay, and its addresses
# be in addresses.csv.
mkdir "$out/nonetlink"
cp "$expected/host-002" "$out/nonetlink/interfaces.txt"
cp "$expected/host-002" "$expected/nonetlink"
# What is beside OUT in WORK, less the test's own files.
beside() {
    find "$work" -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort |
        grep -v -x -e out -e tables -e left -e 'run[0-9].log' -e first -e second \
            -e expectations-corrupt -e corrupt -e changes -e ro -e full -e work-before -e player
}
beside > "$work/work-before"

playbook() { # LOG ARG...
    log_file=$1
    shift
    fleet_ansible ansible-playbook -i "$work/inventory.ini" -i "$work/odd.yml" netid.fleet.collect -f 20 \
        -e "netid_reports=$out" -e "netid_max_report_size=$limit" "$@" > "$log_file" 2>&1
}

# checks RUN EXPECTATIONS [CHANGES]: the reports folder and the hosts
# after a run.
checks() {
    python3 "$top/fleet/tests/check_tables.py" "$out" "$2" "$expected" ${3:+"$3"} > "$work/tables" 2>&1 ||
        fail "run $1: $(cat "$work/tables")"
    /usr/bin/python3 "$top/fleet/tests/check_page.py" "$out" > "$work/tables" 2>&1 ||
        fail "run $1: $(cat "$work/tables")"
    left=$(find "$out" -mindepth 1 \( -name '.*' -o -path "$out/.netid/*" \) ! -path "$out/.netid" \
        ! -path "$out/.netid/hosts" ! -path "$out/.netid/hosts/*.json")
    [ -z "$left" ] || fail "run $1: left in the reports folder: $left"
    for name in $sshd_hosts; do
        fleet_snapshot "$name" | diff "$work/before/$name" - > "$work/left" ||
            fail "run $1: left on $name: $(cat "$work/left")"
    done
    for path in "$evil" "$(dirname "$absolute_name")"; do
        [ ! -e "$path" ] || fail "run $1: $path was written, outside OUT"
    done
    beside | diff "$work/work-before" - > "$work/left" ||
        fail "run $1: written beside OUT: $(cat "$work/left")"
}

# collect RUN EXPECTATIONS [CHANGES]: a whole run, ending non-zero naming
# the hosts not collected.
collect() {
    log "run $1: collecting $(wc -l < "$2") hosts"
    status=0
    playbook "$work/run$1.log" -e "netid_release=${release_dir:-$release}" || status=$?
    [ $status -ne 0 ] || fail "run $1: the playbook exited 0 with hosts not collected"
    # The tables task's list, from its JSON in the log.
    said=$(python3 -c 'import json, re, sys
found = re.findall(r"\"not_collected\": (\[.*?\])[,}]", open(sys.argv[1]).read())
print("\n".join(sorted(json.loads(found[-1]))) if found else "")' "$work/run$1.log")
    not_ok=$(awk -F'\t' '$3 != "ok" { print $1 }' "$2" | LC_ALL=C sort)
    [ "$said" = "$not_ok" ] ||
        fail "run $1: the playbook did not end naming the hosts not collected ($(echo "$not_ok" | xargs)): $(grep -e 'not collected' "$work/run$1.log" | tail -n 1)"
    checks "$@"
}

# Run 0, killed: the host slow waits in its chmod of netid while WORK/slow
# exists; its shell is killed there (no trap of its own can run), then
# ansible-playbook is.
touch "$work/slow"
fleet_pid_file=$work/player playbook "$work/run0.log" -e "netid_release=$release" &
player=$!
slow_pid=$(cat "$work/hosts/slow/pid")
tries=0
# shellcheck disable=SC2016 # the inner sh expands it
until nsenter --target "$slow_pid" --mount -- sh -c 'ls -d "$1"/.netid-run.*/netid' sh "$work/home" > /dev/null 2>&1; do
    tries=$((tries + 1))
    [ $tries -lt 600 ] || { kill "$(cat "$work/player")"; die "run 0: netid never reached the host slow: $(tail -n 5 "$work/run0.log")"; }
    sleep 0.1
done
# ansible-playbook stopped first, so that it cannot go on to its end
# when the host's shell is gone; then told to stop for good.
player_pid=$(cat "$work/player")
kill -STOP "$player_pid"
for pid in $(ip netns pids "$(cat "$work/hosts/slow/namespace")"); do
    [ "$(stat -c %U "/proc/$pid" 2>/dev/null)" != "$fleet_user" ] || kill -9 "$pid" 2>/dev/null || true
done
kill -TERM "$player_pid"
kill -CONT "$player_pid"
wait "$player" || true
rm "$work/slow"
# shellcheck disable=SC2016 # the inner sh expands it
nsenter --target "$slow_pid" --mount -- sh -c 'ls -d "$1"/.netid-run.*' sh "$work/home" > /dev/null 2>&1 ||
    fail "run 0: the killed run left no run folder on the host slow (the fault was not made)"
ls -d "$out"/.netid/run.* > /dev/null 2>&1 ||
    fail "run 0: the killed run left no run folder in OUT (the fault was not made)"

collect 1 "$work/expectations"
cp -a "$out" "$work/first"

# Run 2: host-002 gains 10.79.2.1 and loses 10.78.2.2; host-003 is renamed.
ns2=$(cat "$work/hosts/host-002/namespace")
ip -n "$ns2" addr add 10.79.2.1/24 dev eth0
ip -n "$ns2" addr del 10.78.2.2/24 dev eth0
old_name=$(fleet_enter host-003 --uts -- cat /proc/sys/kernel/hostname)
fleet_enter host-003 --uts -- sh -c 'printf node-3-renamed > /proc/sys/kernel/hostname'
for name in host-002 host-003; do
    fleet_expected "$name" "$expected/$name"
done
cp "$expected/host-002" "$expected/odd-host-002"
cp "$expected/host-003" "$expected/odd-host-003"
# Each change once per inventory name of the host.
for name in host-002 "$absolute_name"; do
    printf '%s\taddress added\t\t10.79.2.1\n%s\taddress removed\t10.78.2.2\t\n' "$name" "$name"
done > "$work/changes"
for name in host-003 .hidden; do
    printf '%s\thost name changed\t%s\tnode-3-renamed\n' "$name" "$old_name"
done >> "$work/changes"
collect 2 "$work/expectations" "$work/changes"

# Run 3: --limit, without localhost.
sleep 1
limited=$(date -u +%Y-%m-%dT%H:%M:%SZ)
playbook "$work/run3.log" -e "netid_release=$release" --limit host-004 ||
    fail "run 3: --limit host-004 failed: $(tail -n 5 "$work/run3.log")"
checks 3 "$work/expectations" "$work/changes"
collected() { awk -F, -v host="$1" '$1 == host { print $5 }' "$out/hosts.csv" | tr -d '\r'; }
# not_before A B: the time A is B or later.
not_before() { [ "$(printf '%s\n' "$1" "$2" | LC_ALL=C sort | head -n 1)" = "$2" ]; }
not_before "$(collected host-004)" "$limited" ||
    fail "run 3: host-004 was not collected again (collected $(collected host-004), the run began $limited)"
not_before "$(collected host-005)" "$limited" &&
    fail "run 3: host-005, not in the limit, was collected again"
cp -a "$out" "$work/second"

# Run 4: a release whose x86_64 tarball is not the one SHA256SUMS lists.
mkdir "$work/corrupt"
cp "$release"/netid-*-linux-*.tar.gz "$release/SHA256SUMS" "$work/corrupt/"
printf x >> "$(echo "$work"/corrupt/netid-*-linux-x86_64.tar.gz)"
awk -F'\t' -v OFS='\t' '
    $1 == "arch" || $1 == "python" || $3 == "unreachable" { print; next }
    { print $1, $2, "failed", "does not match its SHA-256" }' "$work/expectations" > "$work/expectations-corrupt"
release_dir=$work/corrupt collect 4 "$work/expectations-corrupt"
for folder in "$work/second"/*/; do
    name=$(basename "$folder")
    diff -r "$folder" "$out/$name" > /dev/null || fail "run 4: the earlier report in $name was not left as it was"
done

# Run 5: OUT read-only.
cp -a "$out" "$work/ro-before"
mkdir "$work/ro"
mount --bind "$out" "$work/ro"
mounted=$work/ro
mount -o remount,bind,ro "$work/ro"
status=0
fleet_ansible ansible-playbook -i "$work/inventory.ini" netid.fleet.collect -f 20 \
    -e "netid_reports=$work/ro" -e "netid_release=$release" > "$work/run5.log" 2>&1 || status=$?
umount "$work/ro"
mounted=
[ $status -ne 0 ] || fail "run 5: the playbook exited 0 with its reports folder read-only"
grep -q "could not write $work/ro/hosts.csv: .*Read-only file system" "$work/run5.log" ||
    fail "run 5: the playbook did not say that it could not write hosts.csv: $(tail -n 3 "$work/run5.log")"
diff -r "$work/ro-before" "$out" > "$work/left" || fail "run 5: the read-only OUT changed: $(cat "$work/left")"
rm -rf "$work/ro-before"

# Run 6: OUT on a full disk (1 MiB, less than a netid): the run fails
# saying so, and leaves nothing half written, nor its run folder.
mkdir "$work/full"
mount -t tmpfs -o size=1m tmpfs "$work/full"
mounted=$work/full
status=0
fleet_ansible ansible-playbook -i "$work/inventory.ini" netid.fleet.collect -f 20 \
    -e "netid_reports=$work/full" -e "netid_release=$release" > "$work/run6.log" 2>&1 || status=$?
[ $status -ne 0 ] || fail "run 6: the playbook exited 0 with its reports folder full"
grep -q "No space left on device" "$work/run6.log" ||
    fail "run 6: the playbook did not say that the reports folder is full: $(tail -n 3 "$work/run6.log")"
left=$(find "$work/full" -mindepth 1 \( -name '.*' -o -path "$work/full/.netid/*" \) ! -path "$work/full/.netid" \
    ! -path "$work/full/.netid/hosts" ! -path "$work/full/.netid/hosts/*.json")
[ -z "$left" ] || fail "run 6: left in the full reports folder: $left"
umount "$work/full"
mounted=

# fail (dev/lib.sh) said what failed as it went, and counted it.
if [ "$failed" -ne 0 ]; then
    log "the first run's log:"
    cat "$work/run1.log" >&2
    die "$failed checks failed (their FAIL lines are above the log)"
fi
log "passed: $(wc -l < "$work/expectations") inventory hosts, each report the host's own view byte for byte; the planted faults each named; a killed run's folders removed by the next; changes.csv, --limit, a corrupt release, a read-only and a full OUT"
echo "fleet: 7 passed, 0 failed"
