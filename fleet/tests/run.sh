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
#      written;
#   7-9  shared OUTs where nobody planted a run folder or swaps a host's
#      folder for a symlink: nothing outside OUT touched;
#   10 --check: OUT byte for byte as it was;
#   11 two runs at once: both right, and the tables;
#   12 become: refused.
# Run 1 also measures the controller's memory (a memory cgroup).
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
# The controller's memory in run 1, at most: 20 workers each holding at
# most a framed report at the limit and the margin, beside Ansible's own.
memory_bound=600
[ "$count" -ge 6 ] || die "at least 6 hosts: the odd inventory names are other names of the first six"
[ "$(id -u)" -eq 0 ] || die "needs root (network namespaces, a user, sshds)"
sh "$top/dev/ensure-packages" fleet fleet-page

work=$(fleet_work_folder fleet-test)
mounted='' cgroup='' swapper=''
# shellcheck disable=SC2086 # one word per mount point
trap '[ -z "$mounted" ] || umount $mounted; [ -z "$swapper" ] || kill "$swapper"
    [ -z "$cgroup" ] || leave_cgroup; fleet_down' EXIT
# Every process of the cgroup (this shell, ssh's control masters) back in
# the root one, and the cgroup removed.
leave_cgroup() {
    while read -r pid; do
        echo "$pid" > /sys/fs/cgroup/memory/cgroup.procs 2> /dev/null || true
    done < "$cgroup/cgroup.procs"
    rmdir "$cgroup"
}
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
# The tarball stands alone: its licence, and a README saying the variables,
# files and statuses.
cmp -s "$installed/LICENSE" "$top/LICENSE" || fail "the collection's tarball carries no LICENSE, or another"
for said in netid_timeout netid_lock_wait hosts.csv unreachable; do
    grep -q "$said" "$installed/README.md" || fail "the collection's README does not say $said"
done
out=$work/out expected=$work/expected
mkdir -p "$out" "$expected" "$work/before"
limit=1048576 timeout=20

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
kinds="noexec nonutf8 nonetlink arch fullhome nowhere greeting tcsh python huge slow chatty mute exit0 down"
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
chatty failed the login shell's start-up printed more than 1048576 bytes
mute failed did not answer within $timeout s
exit0 failed the login shell exited with status 0 before it ran /bin/sh -c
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
        grep -v -x -e out -e tables -e left -e 'run[0-9a-z]*.log' -e first -e second \
            -e expectations-corrupt -e corrupt -e changes -e ro -e full -e work-before -e player \
            -e victim -e 'shared[0-9]*' -e check-before
}
beside > "$work/work-before"

playbook() { # LOG ARG...
    log_file=$1
    shift
    fleet_ansible ansible-playbook -i "$work/inventory.ini" -i "$work/odd.yml" netid.fleet.collect -f 20 \
        -e "netid_reports=$out" -e "netid_max_report_size=$limit" -e "netid_timeout=$timeout" "$@" > "$log_file" 2>&1
}

# checks RUN EXPECTATIONS [CHANGES]: the reports folder and the hosts
# after a run.
checks() {
    python3 "$top/fleet/tests/check_tables.py" "$out" "$2" "$expected" ${3:+"$3"} > "$work/tables" 2>&1 ||
        fail "run $1: $(cat "$work/tables")"
    /usr/bin/python3 "$top/fleet/tests/check_page.py" "$out" > "$work/tables" 2>&1 ||
        fail "run $1: $(cat "$work/tables")"
    left=$(find "$out" -mindepth 1 \( -name '.*' -o -path "$out/.netid/*" \) ! -path "$out/.netid" \
        ! -path "$out/.netid/hosts" ! -path "$out/.netid/hosts/*.json" ! -path "$out/.netid/lock")
    [ -z "$left" ] || fail "run $1: left in the reports folder: $left"
    for name in $sshd_hosts; do
        fleet_snapshot "$name" | diff "$work/before/$name" - > "$work/left" ||
            fail "run $1: left on $name: $(cat "$work/left")"
        # Nothing the collection started still running there: its /bin/sh
        # (its command line holds the marker) or netid. A login shell
        # stuck in its own start-up (mute's sleep) never started it.
        for pid in $(ip netns pids "$(cat "$work/hosts/$name/namespace")"); do
            ! tr '\0' ' ' < "/proc/$pid/cmdline" 2> /dev/null | grep -q -e '^/bin/sh -c M=netid-' -e '^\./netid' ||
                fail "run $1: left running on $name: $(tr '\0' ' ' < "/proc/$pid/cmdline")"
        done
    done
    for path in "$evil" "$(dirname "$absolute_name")"; do
        [ ! -e "$path" ] || fail "run $1: $path was written, outside OUT"
    done
    beside | diff "$work/work-before" - > "$work/left" ||
        fail "run $1: written beside OUT: $(cat "$work/left")"
}

# The tables task's list of hosts not collected, from its JSON in the log.
not_collected() {
    python3 -c 'import json, re, sys
found = re.findall(r"\"not_collected\": (\[.*?\])[,}]", open(sys.argv[1]).read())
print("\n".join(sorted(json.loads(found[-1]))) if found else "")' "$1"
}

# collect RUN EXPECTATIONS [CHANGES]: a whole run, ending non-zero naming
# the hosts not collected.
collect() {
    log "run $1: collecting $(wc -l < "$2") hosts"
    status=0
    playbook "$work/run$1.log" -e "netid_release=${release_dir:-$release}" || status=$?
    [ $status -ne 0 ] || fail "run $1: the playbook exited 0 with hosts not collected"
    said=$(not_collected "$work/run$1.log")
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
# Every process of the user's there stopped first, then killed: none may
# see another go (its session's sshd, its cat) and run its trap.
user_pids=
for pid in $(ip netns pids "$(cat "$work/hosts/slow/namespace")"); do
    [ "$(stat -c %U "/proc/$pid" 2>/dev/null)" != "$fleet_user" ] || user_pids="$user_pids $pid"
done
# shellcheck disable=SC2086 # one word per process
kill -STOP $user_pids 2> /dev/null || true
# shellcheck disable=SC2086
kill -9 $user_pids 2> /dev/null || true
kill -TERM "$player_pid"
kill -CONT "$player_pid"
wait "$player" || true
rm "$work/slow"
# shellcheck disable=SC2016 # the inner sh expands it
nsenter --target "$slow_pid" --mount -- sh -c 'ls -d "$1"/.netid-run.*' sh "$work/home" > /dev/null 2>&1 ||
    fail "run 0: the killed run left no run folder on the host slow (the fault was not made)"
ls -d "$out"/.netid/run.* > /dev/null 2>&1 ||
    fail "run 0: the killed run left no run folder in OUT (the fault was not made)"

# Run 1 in a memory cgroup of its own: the controller's peak (Ansible and
# its workers, 20 at a time) with a host sending 200 MB among them.
cgroup=/sys/fs/cgroup/memory/netid-fleet-$$
mkdir "$cgroup"
echo $$ > "$cgroup/cgroup.procs"
collect 1 "$work/expectations"
peak=$(($(cat "$cgroup/memory.max_usage_in_bytes") >> 20))
leave_cgroup
cgroup=
log "run 1: the controller's peak memory $peak MiB"
[ "$peak" -le "$memory_bound" ] || fail "run 1: the controller's memory peaked at $peak MiB, over $memory_bound MiB"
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
    $1 == "arch" || $1 == "python" || $1 == "chatty" || $1 == "mute" || $1 == "exit0" || $3 == "unreachable" { print; next }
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
grep -q "cannot use the reports folder $work/ro: .*Read-only file system" "$work/run5.log" ||
    fail "run 5: the playbook did not say that it could not write its reports folder: $(tail -n 3 "$work/run5.log")"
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
    ! -path "$work/full/.netid/hosts" ! -path "$work/full/.netid/hosts/*.json" ! -path "$work/full/.netid/lock")
[ -z "$left" ] || fail "run 6: left in the full reports folder: $left"
umount "$work/full"
mounted=

# Runs 7 to 9: shared reports folders, where nobody plants and swaps.
# The victim is a folder of root's elsewhere, holding a file netid.
mkdir "$work/victim"
echo "root's own" > "$work/victim/netid"
victim_before=$(find "$work/victim" -printf '%p %y %s %m %u %T@\n' | LC_ALL=C sort)
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
# planted OUT: nobody's .netid in OUT holding a run folder stamped by this
# machine with a process that is gone, its x86_64 a symlink to the victim.
planted() {
    # shellcheck disable=SC2016 # the inner sh expands them
    as_nobody sh -eu -c 'mkdir -p "$1/.netid/run.999999.x"
        echo "999999 $(uname -n)" > "$1/.netid/run.999999.x/stamp"
        ln -s "$2" "$1/.netid/run.999999.x/x86_64"' sh "$1" "$work/victim"
}
victim_kept() {
    [ "$(find "$work/victim" -printf '%p %y %s %m %u %T@\n' | LC_ALL=C sort)" = "$victim_before" ] ||
        fail "run $1: the victim, outside OUT, changed: $(find "$work/victim" -printf '%p %y %u\n')"
}
# shared RUN MODE REASON: OUT of that mode, planted; the run refused, saying why.
shared() {
    mkdir -m "$2" "$work/shared$1"
    planted "$work/shared$1"
    status=0
    fleet_ansible ansible-playbook -i "$work/inventory.ini" netid.fleet.collect -f 20 --limit host-001,host-002 \
        -e "netid_reports=$work/shared$1" -e "netid_release=$release" > "$work/run$1.log" 2>&1 || status=$?
    [ $status -ne 0 ] || fail "run $1: the playbook exited 0 in a reports folder of mode $2 that nobody planted in"
    grep -q -e "$3" "$work/run$1.log" || fail "run $1: the run did not say '$3': $(grep -m 1 'not collected\|msg' "$work/run$1.log")"
    [ ! -e "$work/shared$1/hosts.csv" ] || fail "run $1: the refused run wrote hosts.csv"
    victim_kept "$1"
}
shared 7 0777 "cannot use the reports folder $work/shared7: $work/shared7 is writable by other users (mode 0777)"
shared 8 1777 "cannot use the reports folder $work/shared8: .netid is not a folder of the controller's user's own"
# Run 9: a sticky OUT of root's: nobody swaps host-001 between a folder
# of its own and a symlink to the victim, in a loop, for the whole run.
mkdir -m 1777 "$work/shared9"
touch "$work/swapping"
# shellcheck disable=SC2016 # the inner sh expands them
as_nobody sh -c 'cd "$1" || exit 1
    while [ -e "$2" ]; do
        rmdir host-001 2> /dev/null; rm -f host-001 2> /dev/null; ln -s "$3" host-001 2> /dev/null
        rm -f host-001 2> /dev/null; mkdir host-001 2> /dev/null
    done' sh "$work/shared9" "$work/swapping" "$work/victim" &
swapper=$!
fleet_ansible ansible-playbook -i "$work/inventory.ini" netid.fleet.collect -f 20 --limit host-001,host-002 \
    -e "netid_reports=$work/shared9" -e "netid_release=$release" > "$work/run9.log" 2>&1 || true
rm "$work/swapping"
wait "$swapper" || true
swapper=
victim_kept 9
grep -q '^host-002,host-002,ok,' "$work/shared9/hosts.csv" ||
    fail "run 9: host-002 was not collected beside the swapped host-001: $(cat "$work/shared9/hosts.csv")"
row=$(grep '^host-001,' "$work/shared9/hosts.csv") || fail "run 9: host-001 has no row in hosts.csv"
case $row in
host-001,host-001,ok,* | *"host-001 is not a folder"*) ;;
*) fail "run 9: host-001 neither collected nor refused for its swapped folder: $row" ;;
esac

# Run 10: --check: OUT byte for byte as it was, what a run would collect said.
snapshot() { (cd "$out" && find . -printf '%p %y %s %m %T@\n' | LC_ALL=C sort && find . -type f -exec sha256sum {} + | LC_ALL=C sort); }
# The page too: it is there to be left as it was.
[ -f "$out/index.html" ] || fail "run 10: no index.html in OUT before --check"
snapshot > "$work/check-before"
playbook "$work/run10.log" -e "netid_release=$release" --check -v ||
    fail "run 10: --check failed: $(tail -n 5 "$work/run10.log")"
snapshot | diff "$work/check-before" - > "$work/left" || fail "run 10: --check changed OUT: $(cat "$work/left")"
grep -q "would run netid (aarch64, x86_64) on host-001 and keep its report in $out/host-001/interfaces.txt" "$work/run10.log" ||
    fail "run 10: --check did not say what it would collect: $(tail -n 5 "$work/run10.log")"

# Run 11: two runs at once into OUT: one waits for the other's lock, both
# end naming just the hosts not collected, and the tables say the same.
playbook "$work/run11a.log" -e "netid_release=$release" &
first_run=$!
playbook "$work/run11b.log" -e "netid_release=$release" &
second_run=$!
wait "$first_run" || true
wait "$second_run" || true
not_ok=$(awk -F'\t' '$3 != "ok" { print $1 }' "$work/expectations" | LC_ALL=C sort)
for run in 11a 11b; do
    [ "$(not_collected "$work/run$run.log")" = "$not_ok" ] ||
        fail "run $run: beside another run, it did not end naming the hosts not collected: $(grep -e 'not collected' "$work/run$run.log" | tail -n 1)"
done
checks 11 "$work/expectations" "$work/changes"

# Run 12: become: refused, with its reason.
playbook "$work/run12.log" -e "netid_release=$release" --limit host-004 -b &&
    fail "run 12: the playbook exited 0 with become"
grep -q "become is not supported: netid runs as the connecting user" "$work/run12.log" ||
    fail "run 12: become was not refused with its reason: $(tail -n 5 "$work/run12.log")"

# fail (dev/lib.sh) said what failed as it went, and counted it.
if [ "$failed" -ne 0 ]; then
    log "the first run's log:"
    cat "$work/run1.log" >&2
    die "$failed checks failed (their FAIL lines are above the log)"
fi
log "passed: $(wc -l < "$work/expectations") inventory hosts, each report the host's own view byte for byte; the planted faults each named; a killed run's folders removed by the next; changes.csv, --limit, a corrupt release, a read-only and a full OUT; shared OUTs planted and swapped, --check, two runs at once, become"
echo "fleet: 7 passed, 0 failed"
