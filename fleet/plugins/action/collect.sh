# shellcheck shell=sh
# The host's side of netid.fleet.collect: one /bin/sh, whatever the login
# shell, reading this script and then netid from its stdin. The command
# line (collect.py's BOOTSTRAP) sets the task's marker M and has read
# the first line, "SIZE N L": this script's size, the KiB netid needs N,
# and the report's limit L in bytes; it runs this script with eval.
#
# Every line of ours starts with M, made afresh for the task, so that
# nothing a shell's start-up prints can be taken for one; the controller
# takes no path, or anything but numbers and the report's bytes, from
# what comes back. What it says, in order:
#   M sh          /bin/sh runs this (what came before is the start-up's)
#   M arch ARCH   uname -m
#   M swept       a run folder of a killed run removed (once each)
#   M ready I     the run folder is made in the I-th base folder; then it
#                 reads "go SIZE" and netid (SIZE bytes), or "stop"
#   M nowhere     no base folder where a fresh folder takes a program
#   M fail WHAT   mktemp, copy or short (netid did not come whole)
#   M rc STATUS   netid's exit status; then the report:
#   M base64 SIZE / M hex SIZE, the report, M end; or M large SIZE
#   (over L), or M nofile
# shellcheck disable=SC2154 # M, N and L: set by the command line
h=$(uname -n)
echo
echo "$M sh"
echo "$M arch $(uname -m)"

# The only files a run folder ever holds, removed by name before rmdir.
clean() {
    rm -f -- "$1/netid" "$1/interfaces.txt" "$1/probe" "$1/stamp"
    rmdir -- "$1" 2> /dev/null
}

# A run folder of an earlier run: ours by name, owner and stamp
# ("netid-run PID NODE MARKER"), made on this host by a shell that is
# gone. Its shell still runs when process PID runs the command of its
# marker (a pid may be used again; a zombie runs nothing); where the host
# has no ps, when PID is alive.
for b in "${XDG_RUNTIME_DIR:-}" "${HOME:-}" "${TMPDIR:-/tmp}" /var/tmp; do
    [ -n "$b" ] || continue
    for d in "$b"/.netid-run.*; do
        { [ -d "$d" ] && [ ! -h "$d" ] && [ -O "$d" ] && [ -f "$d/stamp" ] && [ ! -h "$d/stamp" ]; } || continue
        read -r t p n k < "$d/stamp" || continue
        { [ "$t" = netid-run ] && [ "$n" = "$h" ] && [ "$p" -gt 0 ]; } 2> /dev/null || continue
        if command -v ps > /dev/null 2>&1; then
            case "$(ps -o args= -p "$p" 2> /dev/null)" in *"M=$k;"*) continue ;; esac
        elif kill -0 "$p" 2> /dev/null; then
            continue
        fi
        clean "$d" && echo "$M swept"
    done
done

# The run folder: a fresh folder of the user's in the first base where it
# takes a program that runs (an empty file: sh runs it itself unless the
# mount is noexec) and has N KiB free.
i=0 run=
for b in "${XDG_RUNTIME_DIR:-}" "${HOME:-}" "${TMPDIR:-/tmp}" /var/tmp; do
    i=$((i + 1))
    { [ -n "$b" ] && [ -d "$b" ] && [ -w "$b" ]; } || continue
    d=$(mktemp -d "$b/.netid-run.XXXXXXXX" 2> /dev/null) || continue
    # The marker is in this shell's command line (ps shows it): the sweep's proof.
    if echo "netid-run $$ $h $M" > "$d/stamp" && : > "$d/probe" && chmod 700 "$d/probe" &&
        "$d/probe" 2> /dev/null; then
        # shellcheck disable=SC2046 # df's fields
        set -- $(df -Pk "$d" 2> /dev/null | tail -n 1)
        if [ "${4:-0}" -ge "$N" ] 2> /dev/null; then
            run=$d
            break
        fi
    fi
    clean "$d"
done
if [ -z "$run" ]; then
    echo "$M nowhere"
    exit 0
fi
trap 'clean "$run"' EXIT
trap 'exit 1' HUP INT TERM PIPE
rm -f -- "$run/probe"
echo "$M ready $i"

read -r go size || exit 0
[ "$go" = go ] || exit 0
cat > "$run/netid" || { echo "$M fail copy"; exit 0; }
[ "$(($(wc -c < "$run/netid")))" = "$size" ] || { echo "$M fail short"; exit 0; }
chmod 700 "$run/netid" || { echo "$M fail copy"; exit 0; }
cd "$run" || { echo "$M fail copy"; exit 0; }
./netid < /dev/null
echo "$M rc $?"
if [ -h interfaces.txt ] || [ ! -f interfaces.txt ]; then
    echo "$M nofile"
    exit 0
fi
s=$(($(wc -c < interfaces.txt)))
if [ "$s" -gt "$L" ]; then
    echo "$M large $s"
elif command -v base64 > /dev/null 2>&1; then
    echo "$M base64 $s"
    base64 < interfaces.txt
    echo "$M end"
else
    echo "$M hex $s"
    od -An -v -tx1 < interfaces.txt
    echo "$M end"
fi
