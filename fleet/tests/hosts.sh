# Sourced by the fleet's test and bench: a fleet of small hosts, each a
# network namespace with its own sshd, UTS name, mount namespace (its own
# /tmp, /var/tmp, /var/log and home for the test user) and resolver file,
# on a bridge in a controller namespace of its own. The addresses
# (10.77.0.0/16) exist only inside these namespaces. As root.
# shellcheck shell=sh
#
#   fleet_work_folder NAME         prints a fresh folder for a fleet's WORK
#   fleet_up WORK                  the controller namespace (with fleet_delay
#                                  set, each host's link delays every frame
#                                  that many ms each way: vde2), the test user
#                                  (home WORK/home, a throwaway key) and the
#                                  inventory WORK/inventory.ini
#   fleet_host NAME INDEX [KIND]   lays out host NAME (INDEX 1..2000 picks
#                                  its addresses and names) and starts its
#                                  sshd; KIND plants a fault: down (no sshd),
#                                  nonetlink (sessions refused netlink),
#                                  noexec (/tmp and /var/tmp noexec),
#                                  nonutf8 (an interface name with byte 0xFF),
#                                  arch (uname -m says i686), fullhome (a home
#                                  too small for netid, a roomy /tmp), nowhere
#                                  (that home and a noexec /tmp and /var/tmp),
#                                  greeting (bash, whose ~/.bashrc greets, beside
#                                  a ~/to and a ~/Welcome of the user's), tcsh
#                                  and python (that login shell), huge (its
#                                  sshd hands back 200 MB more of report),
#                                  slow (its chmod of netid waits while
#                                  WORK/slow exists), and bash whose
#                                  ~/.bashrc prints 200 MB (chatty), sleeps
#                                  for ever (mute) or exits 0 (exit0)
#   fleet_absent NAME              an inventory host at an address nobody has
#   fleet_expected NAME OUT        the report expected of NAME, from the
#                                  system's own view inside it
#                                  (tests/expected_report)
#   fleet_snapshot NAME            lists the user's home, /tmp and /var/tmp of
#                                  NAME (path, type, size, mode, owner)
#   fleet_collection               installs the collection in WORK from the
#                                  tarball $FLEET_COLLECTION (make dist-fleet's),
#                                  or from one built here (ansible-galaxy)
#   fleet_ansible COMMAND [ARG...] COMMAND in the controller namespace with
#                                  Ansible's files kept in WORK, the
#                                  collection installed there (its SSH
#                                  control sockets in fleet_control_dir
#                                  when set)
#   fleet_down                     stops every process of the fleet and
#                                  removes the namespaces, the user and WORK
# shellcheck disable=SC2154 # expected_report, nonetlink: set by the sourcing script
# Needs top, and expected_report (the path of tests/expected_report) and
# nonetlink (built from tests/refuse.c) for fleet_expected and the nonetlink host.
# Each host is laid out with dev/test-host.sh.
. "$top/dev/test-host.sh"

fleet_id=nf$$
fleet_ctl=${fleet_id}c
fleet_user=${fleet_id}user
fleet_namespaces=
fleet_pids=

fleet_address() { echo "10.77.$(($1 / 200)).$(($1 % 200 + 10))"; }

# In /run, whatever folder the tree is in: each host mounts its own /tmp
# and /var/tmp, which would hide a WORK below them, and sshd takes a home
# only where no folder above it is writable by others.
fleet_work_folder() { mktemp -d "/run/netid-$1.XXXXXX"; }

fleet_up() {
    fleet_work=$1
    mkdir -p "$fleet_work/home" "$fleet_work/hosts" "$fleet_work/ansible"
    # sshd's strict modes want every folder above a home not writable by others.
    chmod 755 "$fleet_work"
    test_host_netns "$fleet_ctl"
    fleet_namespaces=$fleet_ctl
    test_host_ns=$fleet_ctl
    test_host_ip link set lo up
    test_host_bridge br0 up 10.77.255.1/16
    test_host_ns=
    if [ -n "${fleet_delay:-}" ]; then
        # The hosts' links with a delay: each host's eth0 is the tap of a
        # vde_switch of its own, joined to the controller's (its tap on br0)
        # by a wirefilter that holds each frame fleet_delay ms each way.
        ip netns exec "$fleet_ctl" vde_switch --daemon --pidfile "$fleet_work/vde.pid" --numports 2100 \
            --tap vde0 --sock "$fleet_work/vde"
        ip -n "$fleet_ctl" link set vde0 master br0 up
    fi
    useradd --no-create-home --home-dir "$fleet_work/home" --shell /bin/sh --password '*' \
        --no-user-group --gid nogroup "$fleet_user"
    fleet_user_made=1
    ssh-keygen -q -t ed25519 -N '' -C "$fleet_user" -f "$fleet_work/key"
    # The sshd's privilege separation folder, as the package's service makes it.
    # It stays: another fleet (a CI run beside this one) may be using it,
    # and a new session of its sshds needs it.
    [ -d /run/sshd ] || mkdir -m 755 /run/sshd
    cat > "$fleet_work/inventory.ini" <<INVENTORY
[all:vars]
ansible_user=$fleet_user
ansible_ssh_private_key_file=$fleet_work/key
# Throwaway hosts with throwaway keys: nothing to check them against.
ansible_ssh_common_args=-o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR
ansible_python_interpreter=/usr/bin/python3

[fleet]
INVENTORY
}

fleet_absent() {
    echo "$1 ansible_host=10.77.254.254" >> "$fleet_work/inventory.ini"
}

# fleet_layout NS INDEX KIND: the host's interfaces and addresses, varied
# by INDEX, laid out with dev/test-host.sh.
fleet_layout() {
    ns=$1 i=$2 test_host_ns=$1
    # No duplicate address detection for the kernel's own link-local
    # address on eth0 either, so that the host is as it stays at once.
    ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.accept_dad=0 net.ipv6.conf.default.accept_dad=0
    # Every seventh host has its loopback down, so no loopback address.
    [ $((i % 7)) -eq 3 ] || test_host_ip link set lo up
    if [ -n "${fleet_delay:-}" ]; then
        dir=$fleet_work/hosts/$name
        ip netns exec "$ns" vde_switch --daemon --pidfile "$dir/vde.pid" --numports 4 --tap eth0 --sock "$dir/vde"
        ip netns exec "$fleet_ctl" wirefilter --daemon --pidfile "$dir/wirefilter.pid" \
            -v "$fleet_work/vde:$dir/vde" -d "$fleet_delay"
    else
        ip link add "v$i" netns "$fleet_ctl" type veth peer name eth0 netns "$ns"
        ip -n "$fleet_ctl" link set "v$i" master br0 up
    fi
    test_host_address eth0 "$(fleet_address "$i")/16"
    k=0
    while [ $k -lt $((i % 4)) ]; do
        k=$((k + 1))
        test_host_address eth0 "10.78.$((i % 250)).$k/24"
    done
    [ $((i % 3)) -ne 1 ] || test_host_address eth0 "2001:db8:$i::1/64"
    test_host_ip link set eth0 up
    [ $((i % 2)) -ne 0 ] || test_host_bridge br1 up "fe80::$i/64" "192.0.2.$((i % 250 + 1))/24"
    [ $((i % 5)) -ne 0 ] ||
        test_host_bridge idle0 down "198.51.100.$((i % 250 + 1))/24" "2001:db8:ffff::$i/64"
    if [ $((i % 40)) -eq 6 ]; then
        test_host_bridge many0 up
        k=0
        while [ $k -lt 30 ]; do
            k=$((k + 1))
            test_host_address many0 "203.0.113.$k/32"
        done
    fi
    [ "$3" != nonutf8 ] || test_host_bridge "$(printf 'lan-\377')" up fe80::ff/64
    case $((i % 3)) in
    0) echo "domain example.org" ;;
    1) printf 'search lab.example.net other.example\nnameserver 10.77.255.1\n' ;;
    2) : ;;
    esac | test_host_resolver "$ns"
    test_host_ns=
}

# The host's UTS name: mostly node-INDEX; also empty, UTF-8, and a name
# with dots (the domain then comes from it).
fleet_uts_name() {
    case $(($1 % 40)) in
    2) printf '' ;;
    3) printf 'h\303\266st-%s' "$1" ;;
    4) printf 'h%s.corp.example.com' "$1" ;;
    *) printf 'node-%s' "$1" ;;
    esac
}

fleet_host() {
    name=$1 i=$2 kind=${3:-}
    ns=$fleet_id-$i dir=$fleet_work/hosts/$name
    mkdir -p "$dir"
    test_host_netns "$ns"
    fleet_namespaces="$fleet_namespaces $ns"
    echo "$ns" > "$dir/namespace"
    fleet_layout "$ns" "$i" "$kind"
    echo "$name ansible_host=$(fleet_address "$i")" >> "$fleet_work/inventory.ini"
    [ "$kind" != down ] || return 0
    ssh-keygen -q -t ed25519 -N '' -f "$dir/host_key"
    cat > "$dir/sshd_config" <<CONFIG
ListenAddress $(fleet_address "$i"):22
HostKey $dir/host_key
PidFile none
UsePAM no
PermitRootLogin no
AllowUsers $fleet_user
PasswordAuthentication no
KbdInteractiveAuthentication no
AuthenticationMethods publickey
AuthorizedKeysFile .ssh/authorized_keys
Subsystem sftp internal-sftp
PrintMotd no
PrintLastLog no
MaxStartups 200
LogLevel ERROR
CONFIG
    tmp_options=mode=1777 home_size=64m wrapper='' login=''
    : > "$dir/setup"
    case $kind in
    noexec) tmp_options=mode=1777,noexec,nosuid,nodev ;;
    fullhome) home_size=128k ;;
    nowhere) tmp_options=mode=1777,noexec,nosuid,nodev home_size=128k ;;
    greeting)
        login=/bin/bash
        cat > "$dir/setup" <<'SETUP'
printf '%s\n' 'echo "Welcome to $(hostname), the files you asked to keep"' 'echo "to keep: check ~/to" >&2' > .bashrc
mkdir to Welcome
echo "the user's own" > to/keep
SETUP
        ;;
    chatty)
        # 200 MB on stdout, one line, before the command runs.
        login=/bin/bash
        cat > "$dir/setup" <<'SETUP'
printf '%s\n' 'head -c 209715200 /dev/zero | tr "\0" x' > .bashrc
SETUP
        ;;
    mute)
        login=/bin/bash
        echo "echo 'sleep infinity' > .bashrc" > "$dir/setup"
        ;;
    exit0)
        login=/bin/bash
        echo "echo 'exit 0' > .bashrc" > "$dir/setup"
        ;;
    tcsh)
        login=/usr/bin/tcsh
        echo 'echo "echo Welcome to tcsh" > .cshrc' > "$dir/setup"
        ;;
    python) login=/usr/bin/python3 ;;
    huge)
        # The host's own sh runs the command; what comes back has 200 MB
        # more of base64 after the report's marker line. Each line is
        # passed on as it comes, as sshd does.
        cat > "$dir/force" <<FORCE
#!/bin/sh
sh -c "\$SSH_ORIGINAL_COMMAND" | while IFS= read -r line; do
    printf '%s\n' "\$line"
    case \$line in *" base64 "[0-9]*) head -c 209715200 /dev/zero | base64 ;; esac
done
FORCE
        chmod 755 "$dir/force"
        echo "ForceCommand $dir/force" >> "$dir/sshd_config"
        ;;
    slow)
        mkdir "$dir/bin"
        cat > "$dir/bin/chmod" <<SLOW
#!/bin/sh
case "\$*" in */netid) while [ -e "$fleet_work/slow" ]; do sleep 0.1; done ;; esac
exec /bin/chmod "\$@"
SLOW
        chmod 755 "$dir/bin/chmod"
        # shellcheck disable=SC2016 # the wrapper expands them
        printf '#!/bin/sh\nPATH=%s/bin:$PATH exec sh -c "$SSH_ORIGINAL_COMMAND"\n' "$dir" > "$dir/force"
        chmod 755 "$dir/force"
        echo "ForceCommand $dir/force" >> "$dir/sshd_config"
        ;;
    nonetlink)
        # A copy in WORK: the tree may be in /tmp, which the host hides.
        cp "$nonetlink" "$fleet_work/nonetlink"
        wrapper=$fleet_work/nonetlink
        ;;
    arch) wrapper="setarch i686" ;;
    esac
    # The host's resolver file, UTS name and mounts (test_host_enter), made
    # before sshd starts so that every session inherits them. The home is
    # the host's own small tmpfs; a login shell of its own is its own
    # /etc/passwd's. The pid file names the sshd, which is in them all.
    # shellcheck disable=SC2016,SC2086 # the inner sh expands them; the wrapper's words
    test_host_enter "$ns" "$(fleet_uts_name "$i")" sh -euc '
        tmp_options=$1 home=$2 home_size=$3 user=$4 key=$5 config=$6 dir=$7 login=$8
        shift 8
        if [ -n "$login" ]; then
            awk -F: -v OFS=: -v user="$user" -v login="$login" "\$1 == user { \$7 = login } { print }" \
                /etc/passwd > "$dir/passwd"
            mount --bind "$dir/passwd" /etc/passwd
        fi
        mount -t tmpfs -o "$tmp_options" tmpfs /tmp
        mount -t tmpfs -o "$tmp_options" tmpfs /var/tmp
        mount -t tmpfs -o mode=755 tmpfs /var/log
        mount -t tmpfs -o "mode=755,size=$home_size" tmpfs "$home"
        mkdir -m 700 "$home/.ssh"
        cp "$key" "$home/.ssh/authorized_keys"
        (cd "$home" && . "$dir/setup")
        chown -R "$user:nogroup" "$home"
        echo $$ > "$dir/pid"
        exec "$@" /usr/sbin/sshd -D -e -f "$config"' \
        sh "$tmp_options" "$fleet_work/home" "$home_size" \
        "$fleet_user" "$fleet_work/key.pub" "$dir/sshd_config" "$dir" "$login" $wrapper \
        > "$dir/sshd.log" 2>&1 &
    fleet_pids="$fleet_pids $!"
}

# fleet_wait NAME...: until each host's sshd listens (5 s at most each).
fleet_wait() {
    for name in "$@"; do
        ns=$(cat "$fleet_work/hosts/$name/namespace")
        tries=0
        until [ -n "$(ip netns exec "$ns" ss -Hltn 'sport = :22')" ]; do
            tries=$((tries + 1))
            [ $tries -lt 100 ] || die "the sshd of $name does not listen: $(cat "$fleet_work/hosts/$name/sshd.log")"
            sleep 0.05
        done
    done
}

fleet_enter() { # NAME NSENTER-OPTION... -- COMMAND...
    pid=$(cat "$fleet_work/hosts/$1/pid")
    shift
    nsenter --target "$pid" "$@"
}

# In the host's network and UTS namespaces and with its resolver file (ip
# netns exec binds it), not in its mounts, which may hide the tree.
fleet_expected() {
    ns=$(cat "$fleet_work/hosts/$1/namespace")
    ip netns exec "$ns" nsenter --target "$(cat "$fleet_work/hosts/$1/pid")" --uts -- "$expected_report" > "$2"
}

fleet_snapshot() {
    fleet_enter "$1" --mount -- find "$fleet_work/home" /tmp /var/tmp \
        -printf '%p %y %s %m %u\n' | LC_ALL=C sort
}

# Ansible's own files (its home, SSH control sockets) in WORK, not ~/.ansible.
# With fleet_pid_file set, COMMAND's process id is written there.
fleet_ansible() {
    set -- ip netns exec "$fleet_ctl" env ANSIBLE_HOME="$fleet_work/ansible" \
        ANSIBLE_COLLECTIONS_PATH="$fleet_work/collections" \
        ANSIBLE_LOCAL_TEMP="$fleet_work/ansible/tmp" \
        ANSIBLE_SSH_CONTROL_PATH_DIR="${fleet_control_dir:-$fleet_work/ansible/cp}" "$@"
    if [ -n "${fleet_pid_file:-}" ]; then
        # shellcheck disable=SC2016 # the inner sh expands them
        sh -c 'echo $$ > "$0"; exec "$@"' "$fleet_pid_file" "$@"
    else
        "$@"
    fi
}

fleet_collection() {
    tarball=${FLEET_COLLECTION:-}
    if [ -z "$tarball" ]; then
        ansible-galaxy collection build "$top/fleet" --output-path "$fleet_work/build" > /dev/null
        tarball=$(echo "$fleet_work"/build/netid-fleet-*.tar.gz)
    fi
    # Its warning that the folder is not in ansible.cfg's path: ANSIBLE_COLLECTIONS_PATH is.
    mkdir -p "$fleet_work/build"
    ansible-galaxy collection install -p "$fleet_work/collections" "$tarball" \
        > "$fleet_work/build/install.log" 2>&1 || die "could not install the collection: $(cat "$fleet_work/build/install.log")"
}

# fleet_kill_namespace NS: every process inside NS, by its id.
fleet_kill_namespace() {
    pids=$(ip netns pids "$1" 2>/dev/null) || return 0
    [ -n "$pids" ] || return 0
    # shellcheck disable=SC2086 # one word per process
    kill $pids 2>/dev/null || true
    tries=0
    while [ -n "$(ip netns pids "$1" 2>/dev/null)" ] && [ $tries -lt 50 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    pids=$(ip netns pids "$1" 2>/dev/null) || return 0
    # shellcheck disable=SC2086
    [ -z "$pids" ] || kill -9 $pids 2>/dev/null || true
}

fleet_down() {
    for ns in $fleet_namespaces; do
        fleet_kill_namespace "$ns"
    done
    for pid in $fleet_pids; do
        wait "$pid" 2>/dev/null || true
    done
    for ns in $fleet_namespaces; do
        test_host_remove "$ns"
    done
    fleet_namespaces=
    if [ -n "${fleet_user_made:-}" ]; then
        userdel "$fleet_user" 2>/dev/null || log "could not remove the user $fleet_user"
        fleet_user_made=
    fi
    [ -z "${fleet_work:-}" ] || rm -rf "$fleet_work"
}
