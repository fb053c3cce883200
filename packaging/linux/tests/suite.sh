#!/bin/sh
# Runs the CTest suite's program tests (ctest -L program: tests/tst_netid.cpp
# and tests/tst_namespaces.cpp, from the host build BUILD_DIR) on the
# tarball's netid instead of the one built there: the interface query
# refused by a netlink sandbox, a disk that fills mid-line, a read-only
# report and an unwritable folder, the resolver's cases (no resolver file,
# a domain or search line, LOCALDOMAIN) and the names in UTF-8 under every
# locale, on hosts laid out in network namespaces. An arm64 netid runs
# under qemu-aarch64-static (runner).
#   packaging/linux/tests/suite.sh TARBALL BUILD_DIR      (as root)
set -eu
log_name=linux-suite usage="TARBALL BUILD_DIR"
# shellcheck source=packaging/tests/opening.sh
. "$(dirname "$0")/../../tests/opening.sh"
tarball=$(realpath "$1")
build=$(realpath "$2")
here=$artefact/tests
work=$(mktemp -d "${TMPDIR:-/tmp}/netid-suite.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"

folder=$(tar -tzf "$tarball" | head -n 1 | cut -d/ -f1)
tar -C "$work" -xzf "$tarball" "$folder/netid"
NETID_TEST_PROGRAM=$work/$folder/netid
NETID_TEST_RUNNER=$(sh "$here/runner" "$NETID_TEST_PROGRAM")
# The self-contained netid is built on the static Qt 5.15 (packaging/qt-static).
NETID_TEST_PROGRAM_QT=5
export NETID_TEST_PROGRAM NETID_TEST_RUNNER NETID_TEST_PROGRAM_QT
cd "$build"
ctest -L program --no-tests=error --output-on-failure
