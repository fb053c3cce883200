#!/bin/sh
# ansible-test's sanity tests that need no network (tests/sanity/offline.txt:
# the others first install their tools with pip) on the collection's tree,
# copied to a folder of collections of its own, as ansible-test wants it
# (ansible_collections/netid/fleet), with a home of its own: nothing is
# written into the tree or the user's home. CTest's fleet-sanity.
#   fleet/tests/sanity/run.sh
set -eu
fleet=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/netid-fleet-sanity.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM HUP
collection=$tmp/ansible_collections/netid/fleet
mkdir -p "$collection" "$tmp/home"
# The tree's files, less what a build or a test run left.
(cd "$fleet" && find . -name dist -prune -o -name __pycache__ -prune -o -name output -prune -o -type f -print |
    cpio -pdm --quiet "$collection")
python=$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')
tests=
while read -r name; do
    tests="$tests --test $name"
done < "$fleet/tests/sanity/offline.txt"
# shellcheck disable=SC2086 # one word per option
(cd "$collection" && HOME=$tmp/home ansible-test sanity --color no --python-interpreter /usr/bin/python3 \
    --python "$python" $tests)
