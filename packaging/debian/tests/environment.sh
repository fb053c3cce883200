#!/bin/sh
# Each package's .buildinfo, as the release ships it, records in its
# Environment none of make's own variables (MAKEFLAGS, MAKELEVEL, MFLAGS):
# make dist-deb's command line is no part of the package's build.
#   packaging/debian/tests/environment.sh BUILDINFO...
set -eu
log_name=deb-environment usage="BUILDINFO..."
# shellcheck source=packaging/tests/opening.sh
. "$(dirname "$0")/../../tests/opening.sh"
for buildinfo in "$@"; do
    name=$(basename "$buildinfo")
    [ -f "$buildinfo" ] || { fail "no $buildinfo"; continue; }
    environment=$(control_field "$buildinfo" Environment)
    if [ -z "$environment" ]; then
        fail "$name has no Environment"
    elif leaked=$(printf '%s\n' "$environment" | grep -E '^ *(MAKEFLAGS|MAKELEVEL|MFLAGS)='); then
        fail "$name's Environment holds make's variables: $(echo "$leaked" | xargs)"
    else
        pass "$name's Environment holds none of make's variables ($(printf '%s\n' "$environment" | sed 's/=.*//' | xargs))"
    fi
done
tally
