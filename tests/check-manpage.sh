#!/bin/sh
# Checks a manual page: it names VERSION in its title line, and man-db's
# `man --warnings` and `mandoc -T lint`, whichever of them is installed,
# format it without a single message. Exits 77 (skipped) when neither is.
#   check-manpage.sh PAGE VERSION
set -eu

page=$1
version=$2
checked=
status=0

title=$(sed -n 's/^\.TH //p' "$page")
case "$title" in
*"\"netid $version\""*) ;;
*) echo "check-manpage: $page: title line does not name netid $version: .TH $title" >&2
   status=1 ;;
esac

report() { # TOOL OUTPUT
    [ -z "$2" ] && return 0
    echo "check-manpage: $1 on $page:" >&2
    printf '%s\n' "$2" >&2
    status=1
}

if command -v man >/dev/null 2>&1; then
    # man sends groff's warnings to stderr and exits 0 regardless.
    report "man --warnings" "$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)"
    checked="$checked man"
fi
if command -v mandoc >/dev/null 2>&1; then
    report "mandoc -T lint" "$(mandoc -T lint "$page" 2>&1 || echo "(mandoc exited with status $?)")"
    checked="$checked mandoc"
fi

if [ -z "$checked" ]; then
    echo "check-manpage: skipped: neither man (man-db) nor mandoc is installed"
    exit 77
fi
[ "$status" -eq 0 ] && echo "check-manpage: $page clean under:$checked"
exit "$status"
