# The opening of a release artefact's test (packaging/ARTEFACT/tests/*.sh),
# sourced with log_name set and usage naming its arguments:
#   log_name=deb-piuparts usage="SUITE DEB NEXT_SUITE NEXT_DEB"
#   . "$(dirname "$0")/../../tests/opening.sh"
# Sources dev/lib.sh and sets top (the source tree) and artefact (the
# test's packaging/ARTEFACT folder); stops with the usage when the
# arguments do not fit it: [WORD] may be left out, WORD... repeated.
# shellcheck shell=sh

top=$(cd "$(dirname "$0")/../../.." && pwd)
artefact=$(cd "$(dirname "$0")/.." && pwd)
. "$top/dev/lib.sh"

opening_fits() { # COUNT: whether COUNT arguments fit usage
    # shellcheck disable=SC2154 # usage: set by the sourcing script
    echo "$usage" | awk -v count="$1" '{
        for (i = 1; i <= NF; i++)
            if ($i ~ /^\[/) most++
            else if ($i ~ /\.\.\.$/) { least++; most += 1000 }
            else { least++; most++ }
    }
    END { exit !(count >= least && count <= most) }'
}
opening_fits $# || die "usage: ${artefact#"$top/"}/tests/$(basename "$0") $usage"
