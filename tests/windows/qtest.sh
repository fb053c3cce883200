#!/bin/sh
# Runs a QtTest program under Wine and prints what it wrote. QtTest for
# Windows writes its text to stdout only when stderr has a console window,
# and otherwise to OutputDebugString, where nothing shows it: under Wine a
# program has a console window only on a terminal, so under CTest, whose
# stdout is a pipe, a failure would say nothing. QT_FORCE_STDERR_LOGGING
# would change that, but Wine keeps the QT_ variables of the Unix
# environment from Windows programs, and netid.exe, which the program
# tests start, would inherit it too. So the text goes to a file (-o
# FILE,txt), printed here, and the program's status is the test's.
#   qtest.sh WINE TEST_EXE [ARG...]
set -eu
wine=$1 exe=$2
shift 2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
"$wine" "$exe" -o "$(winepath -w "$work/log.txt"),txt" "$@" || status=$?
[ ! -f "$work/log.txt" ] || cat "$work/log.txt"
exit "$status"
