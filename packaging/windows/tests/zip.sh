#!/bin/sh
# The Windows zip as its recipient uses it: unpacked into a fresh folder,
# netid.exe run there under a fresh Wine must write the report that
# REPORTCHECK (reportcheck.exe, the judge of the Windows tests: Wine's own
# ipconfig /all) accepts, and every file the bundle promises must be in it.
#   packaging/windows/tests/zip.sh ZIP VERSION LICENSE REPORTCHECK
set -eu
log_name=windows-zip usage="ZIP VERSION LICENSE REPORTCHECK"
# shellcheck source=packaging/tests/opening.sh
. "$(dirname "$0")/../../tests/opening.sh"
zip=$(readlink -f "$1") version=$2 license=$(readlink -f "$3") reportcheck=$(readlink -f "$4")

tmp=$(mktemp -d)
trap '[ -z "${WINEPREFIX:-}" ] || wineserver -w; rm -rf "$tmp"' EXIT
mkdir "$tmp/folder"
cd "$tmp/folder"
unzip -q "$zip"

# The files the bundle promises: the program, its README and licence, and
# the notices for Qt, the mingw-w64 runtime and the GCC runtime.
for file in netid.exe README.txt LICENSE.txt third-party/THIRD-PARTY.txt \
    third-party/Qt-SOURCE.txt third-party/Qt-LICENSE.LGPL3.txt third-party/Qt-LICENSE.GPL3.txt \
    third-party/Qt-copyright.txt third-party/mingw-w64.txt third-party/gcc.txt; do
    [ -s "$file" ] || fail_now "the zip lacks $file"
done
# Each file the notices' index names is there.
grep -o '[A-Za-z0-9.+-]*\.txt' third-party/THIRD-PARTY.txt | while read -r file; do
    [ -s "third-party/$file" ] || fail_now "THIRD-PARTY.txt names $file, which the zip lacks"
done
{ grep -q 'GNU LESSER GENERAL PUBLIC LICENSE' third-party/Qt-LICENSE.LGPL3.txt \
    && grep -q 'Version 3' third-party/Qt-LICENSE.LGPL3.txt; } || fail_now "Qt-LICENSE.LGPL3.txt is not the LGPL 3"
grep -q 'apt-get source qtbase-opensource-src=' third-party/Qt-SOURCE.txt \
    || fail_now "Qt-SOURCE.txt does not say how to get Qt's source"
grep -q 'GCC RUNTIME LIBRARY EXCEPTION' third-party/gcc.txt || fail_now "gcc.txt lacks the runtime library exception"
grep -qi 'winpthreads' third-party/mingw-w64.txt || fail_now "mingw-w64.txt does not cover winpthreads"

# Text for Notepad: CR LF at every line end.
for file in README.txt LICENSE.txt third-party/THIRD-PARTY.txt; do
    [ "$(grep -c '' "$file")" = "$(grep -c "$(printf '\r')\$" "$file")" ] \
        || fail_now "$file has lines that do not end with CR LF"
done
tr -d '\r' < LICENSE.txt | cmp -s - "$license" || fail_now "LICENSE.txt is not the project's LICENSE"
grep -q "^netid $version for Windows" README.txt || fail_now "README.txt does not name version $version"
# What Windows shows the first time (and where Smart App Control shows
# nothing to click), and how to check the download there, Windows 7 too.
for text in '"Windows protected your PC"' '"More info", then "Run anyway"' '"Open File - Security Warning"' \
    'Smart App Control' "certutil -hashfile netid-$version-windows-x86.zip SHA256" \
    'no Get-FileHash' 'ignoring the'; do
    grep -qF "$text" README.txt || fail_now "README.txt does not say $text"
done

# netid.exe as a double-click starts it: in its own folder, on a machine
# that never ran it.
# shellcheck source=packaging/windows/wine-env.sh
. "$artefact/wine-env.sh"
wine_environment "$tmp/wine"
wine netid.exe > "$tmp/output" 2>&1 || fail_now "netid.exe failed (status $?): $(cat "$tmp/output")"
[ ! -s "$tmp/output" ] || fail_now "netid.exe printed: $(cat "$tmp/output")"
[ -f interfaces.txt ] || fail_now "no interfaces.txt in the folder netid.exe ran in"
wine "$reportcheck" interfaces.txt || fail_now "the report is not what Wine's ipconfig /all shows"
pass "$(basename "$zip"): $(unzip -Z1 "$zip" | wc -l) files; netid.exe wrote $(grep -c Type: interfaces.txt) addresses, host $(sed -n 's/^Host name: //p' interfaces.txt | tr -d '\r')"
