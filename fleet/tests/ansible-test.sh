#!/bin/sh
# ansible-test on the collection's tree, copied to a folder of collections
# of its own, as ansible-test wants it (ansible_collections/netid/fleet),
# with a home of its own, on Debian's Python, with no network: nothing is
# written into the tree or the user's home, nothing installed. CTest's
# fleet-sanity (the sanity tests that need no pip: sanity/offline.txt)
# and fleet-integration (the targets of integration/targets, --local).
#   fleet/tests/ansible-test.sh sanity|integration [ARG...]
set -eu
fleet=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: fleet/tests/ansible-test.sh sanity|integration [ARG...]" >&2; exit 2; }
command=$1
shift
tmp=$(mktemp -d "${TMPDIR:-/tmp}/netid-fleet-ansible-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM HUP
collection=$tmp/ansible_collections/netid/fleet
mkdir -p "$collection" "$tmp/home"
# The tree's files, less what a build or a test run left.
(cd "$fleet" && find . -name dist -prune -o -name __pycache__ -prune -o -name output -prune -o -type f -print |
    cpio -pdm --quiet "$collection")
python=$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')
case $command in
sanity)
    while read -r name; do
        set -- "$@" --test "$name"
    done < "$fleet/tests/sanity/offline.txt"
    ;;
integration) set -- --local "$@" ;;
*) echo "ansible-test.sh: sanity or integration, not $command" >&2; exit 2 ;;
esac
cd "$collection"
HOME=$tmp/home ansible-test "$command" --color no --python-interpreter /usr/bin/python3 --python "$python" "$@"
