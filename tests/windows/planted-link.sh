#!/bin/sh
# A Unix symbolic link planted as interfaces.txt, which Wine shows to
# netid.exe as the plain file it names (or as no file, when it dangles),
# not as a reparse point: netid.exe must replace the link as a name with
# its whole report (what ipconfig /all shows, by reportcheck), exit with
# status 0, print nothing, and leave the file the link named as it was
# (or not make it, for a dangling link).
#   planted-link.sh NETID_EXE REPORTCHECK_EXE WINE
set -eu
netid=$1 reportcheck=$2 wine=$3

top=$(cd "$(dirname "$0")/../.." && pwd)
log_name=planted-link
. "$top/dev/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# plant CASE: a folder CASE whose interfaces.txt links to CASE.victim,
# which holds the victim's content unless the link dangles; netid.exe is
# then run there.
plant() {
    mkdir "$work/$1"
    [ "$1" = dangling ] || printf 'the victim'"'"'s own content\r\n' > "$work/$1.victim"
    ln -s "../$1.victim" "$work/$1/interfaces.txt"
    status=0
    (cd "$work/$1" && "$wine" "$netid" > "$work/$1.out" 2> "$work/$1.err") || status=$?
}

for case in file dangling; do
    plant "$case"
    report=$work/$case/interfaces.txt
    if [ "$status" -ne 0 ] || [ -s "$work/$case.out" ] || [ -s "$work/$case.err" ]; then
        fail "$case: netid.exe exited with status $status and printed: $(cat "$work/$case.out" "$work/$case.err")"
    elif [ -L "$report" ]; then
        fail "$case: interfaces.txt is still the planted link"
    elif [ "$case" = file ] && [ "$(cat "$work/$case.victim")" != "$(printf 'the victim'"'"'s own content\r')" ]; then
        fail "$case: the file the link named was written: $(head -c 200 "$work/$case.victim")"
    elif [ "$case" = dangling ] && [ -e "$work/$case.victim" ]; then
        fail "$case: the file the dangling link named was made"
    elif [ "$(cd "$work/$case" && ls -A)" != interfaces.txt ]; then
        fail "$case: the folder holds: $(cd "$work/$case" && ls -A)"
    elif ! "$wine" "$reportcheck" "$report" > "$work/$case.judged" 2>&1; then
        fail "$case: the report is not the whole one: $(cat "$work/$case.judged")"
    else
        pass "$case: the link was replaced by the report; what it named is as it was"
    fi
done
tally
